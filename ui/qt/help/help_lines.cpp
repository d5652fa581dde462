/*
 * Turns the core's help and credit texts into QStringLists for the help page's text boxes, one
 * entry per line, each byte read as a Latin-1 character.
 */
#include "ui/qt/help/help_lines.h"

#include "ui/core/help/help_text.h"

namespace vandrel {

namespace {

QStringList ToStringList(std::span<const std::string_view> lines) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string_view line : lines)
    list.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
  return list;
}

}  // namespace

QStringList HelpTextLines() { return ToStringList(HelpText()); }

QStringList CreditLines() { return ToStringList(CreditText()); }

}  // namespace vandrel
