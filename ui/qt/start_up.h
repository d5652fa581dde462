#pragma once
// The program's start-up after the application object exists: its title,
// Qt's Chinese translations, no stored dialog state, the main window made the
// program's window, its creation handler, shown and kept on the screen.

namespace vandrel {

class MainWindow;

void StartUp(MainWindow& window);

// Installs Qt's own Chinese translations; false when they are missing.
bool LoadChineseTranslations();

// Sends every scope of Qt's settings to a path where no file can be made, so
// that Qt's own dialogs neither read nor keep any state between runs.
void KeepNoSettings();

} // namespace vandrel
