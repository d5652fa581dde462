#pragma once
// The program's start-up after the application object exists: its title, the
// main window made the program's window, its creation handler, shown.

namespace vandrel {

class TFrmMain;

void StartUp(TFrmMain& window);

} // namespace vandrel
