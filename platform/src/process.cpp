// Processes from argument vectors; no shell ever sees a command.
#include "wd/platform/process.h"

#include "ascii.h"
#include "folders.h"
#include "paths.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/module.h"

#include <cerrno>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace wd::platform {
namespace {

bool IsProgram(const std::string& host) {
    struct stat st;
    // stat follows symlinks, so a link to a regular file counts; folders and devices do not.
    // Execute permission is not checked here.
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindExactly(const std::string& program) {
    // A name holding a separator or colon is a path. It is resolved like any file name and kept
    // only if it resolves without error to a regular file.
    if (program.find_first_of("\\/:") != std::string::npos) {
        detail::Resolved r = detail::Resolve(program);
        return r.error == 0 && IsProgram(r.host) ? r.host : std::string();
    }
    // A bare name is looked for in ProgramFolder without regard to case first, then in each PATH
    // entry with its exact spelling, in order.
    std::string folder = ProgramFolder();
    if (auto found = detail::FindNoCase(folder, program); found && IsProgram(folder + "/" + *found))
        return folder + "/" + *found;
    std::string path = detail::EnvText("PATH");
    size_t pos = 0;
    // The loop includes pos == path.size(), so an entry after a trailing ':' is seen; being empty,
    // it is skipped.
    while (pos <= path.size()) {
        size_t end = path.find(':', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(pos, end - pos);
        // An empty or relative PATH entry would be the current folder: skipped.
        if (!dir.empty() && dir[0] == '/' && IsProgram(dir + "/" + program))
            return dir + "/" + program;
        pos = end + 1;
    }
    return {};
}

} // namespace

std::string FindProgram(const std::string& program) {
    if (program.empty())
        return {};
    std::string host = FindExactly(program);
    // A name ending in ".EXE" in any case that is not found as given is retried without the
    // suffix, so "ls.exe" can find a host "ls". A bare ".exe" is never cut to nothing.
    if (host.empty() && detail::EndsWithNoCase(program, ".EXE") && program.size() > 4)
        host = FindExactly(program.substr(0, program.size() - 4));
    return host;
}

ProcessId StartProcess(const std::vector<std::string>& argv) {
    std::string host = argv.empty() ? std::string() : FindProgram(argv[0]);
    // An empty argv or an unfound program gives file-not-found without spawning.
    if (host.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    std::vector<char*> args;
    // The child gets argv[0] as given, not the resolved host path. The pointers stay valid because
    // argv outlives the posix_spawn call.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int err = posix_spawn(&pid, host.c_str(), nullptr, nullptr, args.data(), environ);
    if (err) {
        SetLastError(WinErrorFromErrno(err));
        return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return pid;
}

bool WaitProcess(ProcessId pid, uint32_t timeoutMs, uint32_t& exitCode) {
    exitCode = 0;
    // A finite wait polls a pidfd, which turns readable when the process ends. INFINITE_WAIT skips
    // this and blocks in waitpid alone.
    if (timeoutMs != INFINITE_WAIT) {
        int fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        int ready;
        do
            ready = poll(&p, 1, timeoutMs > 0x7FFFFFFF ? -1 : int(timeoutMs));
        while (ready < 0 && errno == EINTR);
        close(fd);
        // On a timeout the child is left running and unreaped, so a later call may wait for it
        // again.
        if (ready == 0) {
            SetLastError(ERROR_WAIT_TIMEOUT);
            return false;
        }
    }
    int status = 0;
    pid_t got;
    do
        got = waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != pid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Example: exit(3) gives 3, and death by signal 9 gives 137.
    exitCode =
        WIFEXITED(status) ? uint32_t(WEXITSTATUS(status)) : 128u + uint32_t(WTERMSIG(status));
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool StartDetached(const std::vector<std::string>& argv, ProcessId* started) {
    ProcessId pid = StartProcess(argv);
    if (pid < 0)
        return false;
    if (started)
        *started = pid;
    // Reaped by a thread of its own, so no finished child lingers as a zombie.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

int64_t RunProcess(const std::vector<std::string>& argv) {
    ProcessId pid = StartProcess(argv);
    uint32_t code = 0;
    if (pid < 0 || !WaitProcess(pid, INFINITE_WAIT, code))
        return -1;
    // Exit codes are 0 to 255 or 128 plus a signal number, so they never collide with -1.
    return code;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false;
    // Blanks outside quotes part the arguments, and each quote toggles quoting and is dropped, so
    // a "" pair alone yields an empty argument.
    for (size_t i = 0; i < commandLine.size(); ++i) {
        char c = commandLine[i];
        if (c == '\\') {
            size_t stop = commandLine.find_first_not_of('\\', i);
            size_t run = (stop == std::string::npos ? commandLine.size() : stop) - i;
            // Example: three backslashes and a quote give one backslash and a literal quote. Two
            // backslashes and a quote give one backslash and toggle quoting.
            if (i + run < commandLine.size() && commandLine[i + run] == '"') {
                // 2n backslashes and a quote: n backslashes, the quote groups;
                // 2n+1: n backslashes and a literal quote.
                current.append(run / 2, '\\');
                if (run % 2)
                    current += '"';
                else
                    quoted = !quoted;
                // i lands on the quote, consumed here, and the loop's ++i moves past it.
                i += run;
            } else {
                current.append(run, '\\');
                // i stops on the run's last backslash, so ++i moves past the run.
                i += run - 1;
            }
            inArg = true;
        } else if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg)
                args.push_back(current);
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args.push_back(current);
    return args;
}

bool WinExec(const std::string& commandLine) {
    // Split here by the rules above; the program starts without waiting.
    return StartDetached(SplitCommandLine(commandLine));
}

} // namespace wd::platform
