#pragma once

#include <QStringList>

namespace vandrel {

// The help page's texts as the Qt widgets take them.
QStringList HelpTextLines();
QStringList CreditLines();

}  // namespace vandrel
