#pragma once
// The program's frame: the window, the setup step, the event loop and the exit.

#include <webkit2/webkit2.h>

namespace shell {

// The page process keeps memory that it could give back (a grid scrolled through a thousand blocks
// took it from about 0.5 to 1.8 GB) and gives it back only under memory pressure. The window gives it
// a limit of its own, in megabytes: release begins at half of it (the page starts at about 0.5 GB),
// turns strict at seven tenths, is checked every five seconds, and never kills the process.
inline constexpr unsigned page_memory_limit_mb = 1280;

// The memory pressure settings of the window's web context; the caller frees them.
WebKitMemoryPressureSettings* page_memory_pressure();

// Builds the window, runs the setup step, runs the event loop; answers the process exit status.
// A restart asked for by the page re-executes the program after the exit step.
int run(int argc, char** argv);

} // namespace shell
