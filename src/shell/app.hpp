#pragma once
// The program's frame: the window, the setup step, the event loop and the exit.

namespace shell {

// Builds the window, runs the setup step, runs the event loop; answers the process exit status.
// A restart asked for by the page re-executes the program after the exit step.
int run(int argc, char** argv);

} // namespace shell
