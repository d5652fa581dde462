/*
 * Turns a filter string of alternating description and pattern items split by '|' into Qt name
 * filters, and maps a filter back to its pair index. QtNameFilters builds the list once in the
 * constructor. selectedNameFilter and indexOfFilter then read that list and the raw Filter string.
 * For example, "Text|*.txt;*.*|All|*.*" becomes "Text (*.txt *)" and "All (*)".
 */
#include "ui/open_dialog_state.h"

namespace vandrel {

namespace {

// "*.*" matches every name on the system the filters were written for,
// dotless ones included; Qt's "*.*" would hide names without a dot.
QString QtPattern(const QString& pattern)
{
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
    const QStringList items = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    // The loop steps by pairs, and i + 1 < size drops an odd trailing description that has no
    // pattern.
    for (qsizetype i = 0; i + 1 < items.size(); i += 2)
        filters.append(items[i] + QStringLiteral(" (") + QtPattern(items[i + 1]) + QLatin1Char(')'));
    return filters;
}

OpenDialogState::OpenDialogState(const QString& pipeFilter)
    : Filter(pipeFilter), nameFilters(QtNameFilters(pipeFilter))
{
}

QString OpenDialogState::selectedNameFilter() const
{
    // An out-of-range filterIndex yields an empty string rather than failing.
    return nameFilters.value(filterIndex);
}

int OpenDialogState::indexOfFilter(const QString& filter) const
{
    const qsizetype full = nameFilters.indexOf(filter);
    if (full >= 0)
        return int(full);
    // Falls back to matching the description alone, ignoring surrounding spaces; in the example
    // above, "All" gives pair index 1.
    const QStringList items = Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; 2 * i < items.size(); ++i) {
        if (items[2 * i].trimmed() == filter.trimmed())
            return int(i);
    }
    return -1;
}

} // namespace vandrel
