/*
 * Launches the staged wdrtpd as a child process and reads its standard output through a
 * close-on-exec pipe until it prints "ready", the output ends or 10 seconds pass without output.
 * Stop ends it with SIGTERM and reports its exit code.
 */
#include "rtpd_process.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_env.h"

namespace wd::test {

RtpdProcess::RtpdProcess(const std::vector<std::string>& args) {
    const std::string program = (StageDir() / "wdrtpd").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        // Only the write end was duplicated onto standard output; both pipe ends close on exec, so
        // the child keeps just its stdout.
        execv(program.c_str(), argv.data());
        // 127 is the exit code when execv fails.
        _exit(127);
    }
    close(out[1]);
    // "ready" comes once both sockets listen; a service that fails ends the pipe.
    std::string said;
    char buf[64];
    pollfd p{out[0], POLLIN, 0};
    // A fork failure leaves pid_ at -1 and skips the wait; end of file or a read error ends it
    // early.
    while (pid_ > 0 && said.find("ready\n") == std::string::npos && poll(&p, 1, 10000) > 0) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    ready_ = said.find("ready\n") != std::string::npos;
}

RtpdProcess::~RtpdProcess() {
    Stop();
}

int RtpdProcess::Stop() {
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Gives -1 when there is no child or the child did not exit normally, for example when it died
    // from the signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace wd::test
