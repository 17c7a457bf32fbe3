#pragma once
// Starting programs from an argument vector, never through a shell.
//
// The program (argv[0]) may be a Windows-form or host path, found without regard to
// case, or a bare name, looked for in the program's folder and then on PATH (never
// in the current folder). A name ending in ".EXE" (any case) that does not exist is
// tried again without that extension, so registered Windows-style commands
// ("xdg-open.EXE") reach host programs. The arguments are passed unchanged; the new
// process inherits the environment and the current folder.
#include <cstdint>
#include <string>
#include <vector>

namespace wd::platform {

using ProcessId = int32_t;
inline constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFF;

// The process id, or -1 (2 program not found, 5 not executable, 193 not a program).
// The caller must WaitProcess for it; StartDetached processes are reaped by the layer.
ProcessId StartProcess(const std::vector<std::string>& argv);
// Started is given the process id, when asked for.
bool StartDetached(const std::vector<std::string>& argv, ProcessId* started = nullptr);

// Waits up to timeoutMs for the process to end: true with its exit code (128 + the
// signal number for a process killed by a signal); false with 258 on time-out, 6 for
// a process that is not a child of this one.
bool WaitProcess(ProcessId pid, uint32_t timeoutMs, uint32_t& exitCode);

// Starts and waits: the exit code, or -1 when the program could not be started.
int64_t RunProcess(const std::vector<std::string>& argv);

// A Windows command line to its arguments: blanks and tabs separate them, double
// quotes group (and are removed), a backslash escapes a quote only when it stands
// right before one (the rules of the Windows C run-time).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Starts a Windows command line detached, as WinExec does; true when it started.
bool WinExec(const std::string& commandLine);

// The host path that StartProcess would run for a program name; empty when none.
std::string FindProgram(const std::string& program);

} // namespace wd::platform
