#pragma once
// The program's start-up, in one function so that the start-up benchmark
// runs exactly what the program runs.

#include <string>
#include <vector>

namespace vandrel::win32 {

enum class AfterFirstPaint { RunUntilClosed, Quit };

// Restricts DLL loading, registers the common controls, builds the window,
// runs its creation handler and shows it; then runs the message loop.
int StartUp(int showCommand, AfterFirstPaint after = AfterFirstPaint::RunUntilClosed);

class MainWindow;

// Opens the apply page with the set (or patch) the program was given as its
// one argument, else with the one set that lies in `programFolder` (a kit:
// Vandrel.exe shipped beside its set). Nothing when there are none or two.
void OpenTheGivenPatch(MainWindow& window, const std::vector<std::string>& arguments, const std::string& programFolder);

// Runs the messages already queued until no window waits to be painted.
void PaintPendingWindows();

} // namespace vandrel::win32
