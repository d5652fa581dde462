/*
 * Filters drag and drop events on one line edit. It accepts a drag only when its data carries at
 * least one local path, and on a drop it stores those paths and emits dropped. Returning true for
 * every drag event keeps the line edit from handling any of them itself.
 */
#include "ui/qt/file_drop_target.h"

#include "ui/qt/text_conversion.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace vandrel {

FileDropTarget::FileDropTarget(QLineEdit* target, QObject* parent) : QObject(parent), m_target(target)
{
    m_target->setAcceptDrops(true);
    m_target->installEventFilter(this);
}

QStringList FileDropTarget::LocalPaths(const QMimeData* mime)
{
    QStringList paths;
    // Null data or data without URLs gives an empty list, which makes the callers refuse the drag.
    if (!mime || !mime->hasUrls())
        return paths;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // The name's own bytes, which need not be UTF-8: toLocalFile() would
        // replace what is not.
        QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        // A local URL with a host becomes "//host/path", keeping the host that url.path() leaves
        // out.
        if (!url.host().isEmpty())
            bytes.prepend("//" + url.host(QUrl::FullyEncoded).toLatin1());
        paths.append(PathText(bytes.toStdString()));
    }
    return paths;
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    // Events on any other object pass through untouched.
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // The paths are checked again on every move, so the cursor keeps showing whether a drop
        // would be taken.
        if (LocalPaths(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList names = LocalPaths(drop->mimeData());
        if (names.isEmpty()) {
            drop->ignore();
            return true;
        }
        // The paths are stored before the signal, so a handler calling droppedNames already sees
        // this drop.
        m_names = names;
        emit dropped(m_names);
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

} // namespace vandrel
