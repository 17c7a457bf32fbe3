#pragma once
// The program body of Pelroam.exe.
namespace wd::monitor {

// Takes the single-instance mutex (a second monitor ends at once with 0), creates the
// main window, the report window and the receivers dialog, and runs the message loop.
int MonitorMain(int argc, char** argv);

} // namespace wd::monitor
