#pragma once
// The engine speaks byte strings: paths in the file system's encoding (UTF-8
// here), messages in UTF-8. A file name need not be valid UTF-8, so a path
// crosses into a QString with each byte that is not part of a valid UTF-8
// character kept as a lone low surrogate U+DC80..U+DCFF, and comes back
// unchanged: a field can hold and hand on any name the file system has.

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace vandrel {

QString PathText(const std::string& bytes);
std::string PathBytes(const QString& path);

// A message for the user: invalid bytes are shown as U+FFFD.
inline QString MessageText(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace vandrel
