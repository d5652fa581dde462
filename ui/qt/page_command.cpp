/*
 * Adapts one page of the window to the command interface. Fields are read and written by index
 * through its three line edits. The button and the message boxes go through the page's button and
 * the shared Dialogs.
 */
#include "ui/qt/page_command.h"

#include "ui/qt/dialogs.h"
#include "ui/qt/text_conversion.h"

#include <QLineEdit>
#include <QPushButton>

namespace vandrel {

PageCommand::PageCommand(std::array<QLineEdit*, 3> fields, QPushButton* button, Dialogs& dialogs, JobHooks hooks)
    : HookedCommandPage(std::move(hooks)), m_fields(fields), m_button(button), m_dialogs(dialogs)
{
}

std::string PageCommand::FieldText(int field) const
{
    // at() throws std::out_of_range for an index outside 0 to 2.
    return PathBytes(m_fields.at(field)->text());
}

void PageCommand::SetFieldText(int field, const std::string& text)
{
    m_fields.at(field)->setText(PathText(text));
}

void PageCommand::SetButton(bool enabled, const std::string& caption)
{
    m_button->setEnabled(enabled);
    // Captions and messages pass through MessageText, while field contents use PathText and
    // PathBytes.
    m_button->setText(MessageText(caption));
}

int PageCommand::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    return m_dialogs.message(MessageText(text), MessageText(caption), flags);
}

void PageCommand::ShowPlatformError(const std::string& message)
{
    m_dialogs.errorBox(MessageText(message));
}

} // namespace vandrel
