#pragma once
// Makes one line edit take files and folders dropped from a file manager.
// Only local items are taken; a dragged text or a web link is refused, and the
// line edit's own text drop never happens.

#include <QObject>
#include <QStringList>

class QLineEdit;
class QMimeData;

namespace vandrel {

class FileDropTarget final : public QObject {
    Q_OBJECT
public:
    // Installs itself on `target`; owned by `parent`.
    FileDropTarget(QLineEdit* target, QObject* parent);

    QLineEdit* dropTarget() const { return m_target; }
    // The full paths of the latest drop, in the order the system gave them.
    const QStringList& droppedNames() const { return m_names; }

    // The local paths that `mime` carries; empty when it carries none.
    static QStringList LocalPaths(const QMimeData* mime);

signals:
    // Emitted synchronously, before the drop is reported as done.
    void dropped(const QStringList& names);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_target;
    QStringList m_names;
};

} // namespace vandrel
