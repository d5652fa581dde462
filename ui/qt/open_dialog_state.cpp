/*
 * Turns "name|pattern|..." filter strings into the list Qt's file dialog takes, and maps the
 * filter a dialog reports back to the index of its pair. The constructor keeps both the written
 * filter and its converted list. indexOfFilter first looks for the full converted entry, then
 * falls back to the shown name alone.
 */
#include "ui/qt/open_dialog_state.h"

#include "ui/core/file_fields.h"

namespace vandrel {

namespace {

// "*.*" matches every name on the system the filters were written for,
// dotless ones included; Qt's "*.*" would hide names without a dot.
QString QtPattern(const QString& pattern)
{
    // For example, "*.iso; *.*" splits into "*.iso" and " *.*". Trimming and rewriting gives
    // "*.iso" and "*", joined as "*.iso *", since Qt separates patterns with spaces.
    QStringList parts = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part = part.trimmed();
        if (part == QLatin1String("*.*"))
            part = QStringLiteral("*");
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

QStringList QtNameFilters(const QString& pipeFilter)
{
    QStringList filters;
    for (const FilterPair& pair : FilterPairs(pipeFilter.toStdString()))
        filters.append(QString::fromStdString(pair.description) + QStringLiteral(" (") +
                       QtPattern(QString::fromStdString(pair.pattern)) + QLatin1Char(')'));
    return filters;
}

OpenDialogState::OpenDialogState(const QString& pipeFilter)
    : Filter(pipeFilter), nameFilters(QtNameFilters(pipeFilter))
{
}

QString OpenDialogState::selectedNameFilter() const
{
    // QStringList::value gives an empty string when filterIndex is out of range.
    return nameFilters.value(filterIndex);
}

int OpenDialogState::indexOfFilter(const QString& filter) const
{
    const qsizetype full = nameFilters.indexOf(filter);
    if (full >= 0)
        return int(full);
    // Fallback for a dialog that reports only the shown name. The pairs come in FilterPairs order,
    // the same order nameFilters was built in.
    const std::vector<FilterPair> pairs = FilterPairs(Filter.toStdString());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (QString::fromStdString(pairs[i].description).trimmed() == filter.trimmed())
            return int(i);
    }
    return -1;
}

} // namespace vandrel
