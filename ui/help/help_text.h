#pragma once

#include <QStringList>

namespace vandrel {

// The text of the help page's scrolling box: the encoder's banner and usage
// text, two empty lines and a credit line. Blanks are significant: lines are
// centred on their full width, leading blanks included.
QStringList HelpTextLines();

// The two lines that take turns in the help page's small fading box.
QStringList CreditLines();

}  // namespace vandrel
