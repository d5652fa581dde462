#pragma once
// The program's start-up, in one function so that the start-up benchmark
// runs exactly what the program runs.

namespace vandrel::win32 {

enum class AfterFirstPaint { RunUntilClosed, Quit };

// Restricts DLL loading, registers the common controls, builds the window,
// runs its creation handler and shows it; then runs the message loop.
int StartUp(int showCommand, AfterFirstPaint after = AfterFirstPaint::RunUntilClosed);

// Runs the messages already queued until no window waits to be painted.
void PaintPendingWindows();

} // namespace vandrel::win32
