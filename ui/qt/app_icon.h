#pragma once
// The program icon, drawn in code at each size it is offered in.

#include <QIcon>
#include <QList>

namespace vandrel {

inline const QList<int> kIconSizes{16, 24, 32, 48};

QPixmap ProgramIconPixmap(int size);
QIcon ProgramIcon();

} // namespace vandrel
