#pragma once
// The engine speaks byte strings: paths in the file system's encoding,
// messages in UTF-8 (a message may quote a path, which Qt encodes as UTF-8 here too).

#include <QFile>
#include <QString>

#include <string>

namespace vandrel {

inline std::string PathBytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

inline QString PathText(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

inline QString MessageText(const std::string& bytes)
{
    return QString::fromStdString(bytes);  // UTF-8
}

} // namespace vandrel
