#pragma once
// What a file-open dialog keeps between uses: the last confirmed name and the
// filter choice, with its filter list in the form Qt's file dialog takes.

#include <QString>
#include <QStringList>

namespace vandrel {

// "name|pattern|name|pattern" -> {"name (pattern)", ...}. The shown name
// stays as written; only the pattern in parentheses is what Qt applies.
QStringList QtNameFilters(const QString& pipeFilter);

struct OpenDialogState {
    explicit OpenDialogState(const QString& pipeFilter);

    QString Filter;        // as written, "name|pattern|..."
    QStringList nameFilters;  // converted for QFileDialog
    int filterIndex = 0;   // the pair in use; the first one at first
    QString FileName;      // empty until a name is confirmed
    QString InitialDir;    // the folder to open in; set before each use

    QString selectedNameFilter() const;
    // The pair a file dialog reports as chosen, by its full filter or by its
    // shown name alone; -1 when neither matches.
    int indexOfFilter(const QString& filter) const;
};

} // namespace vandrel
