#pragma once
// The process from its first instruction to its end: builds the built-in
// configuration, takes the single-instance guard, starts the HTTP shell and
// the main window (or, headless, prints the launch address), runs the start-up
// routine and then the main thread's event loop until the close path ends it.

#include "app/app.hpp"
#include "app/exit_status.hpp"
#include "shell/single_instance.hpp"

namespace vx::app {

// Runs the program; returns only when the process should end, with its
// status. `--headless` opens no window and prints
// "Quillora listening on <launch address>" as the first line of standard output.
int run_app(int argc, char** argv);

// The single-instance guard's callback: brings the main window forward
// (un-minimises it and gives it the focus); the second launch's command line
// and folder are ignored. Runs on the main thread. False when the window's
// browser does not answer; true when it came forward or there is no window
// (a headless program).
bool focus_main_window(App& app, const SecondLaunch& launch);

}  // namespace vx::app
