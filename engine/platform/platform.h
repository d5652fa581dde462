#pragma once
// The few system services the engine needs, each in a header of its own:
// files and folders, the output a job writes, and hidden programs.
// posix/ implements them for Linux, windows/ for Windows.

#include "engine/platform/files.h"
#include "engine/platform/outputs.h"
#include "engine/platform/processes.h"
