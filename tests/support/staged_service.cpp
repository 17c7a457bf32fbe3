/*
 * Starts a program of the product folder with posix_spawn, with its standard output on a pipe and
 * the caller's variables replacing those of the same name in this environment. The constructor may
 * read that pipe until the program writes "ready", then closes it. Stop sends SIGTERM and Wait
 * reaps the process and forgets its id, so a second Stop or Wait answers -1.
 */
#include "staged_service.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_env.h"

extern char** environ;

namespace wd::test {

StagedService::StagedService(const std::string& program, const std::vector<std::string>& args,
                             bool waitReady, const std::map<std::string, std::string>& env) {
    const std::string path = (StageDir() / program).string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (!env.contains(var.substr(0, var.find('='))))
            vars.push_back(var);
    }
    for (const auto& [name, value] : env)
        vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& var : vars)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string said;
    char buf[64];
    pollfd p{out[0], POLLIN, 0};
    // Each poll waits up to 10 seconds for more output; the end of output, or a silence that long,
    // stops the wait and leaves the service not ready.
    while (waitReady && pid_ > 0 && said.find("ready\n") == std::string::npos &&
           poll(&p, 1, 10000) > 0) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    ready_ = pid_ > 0 && (!waitReady || said.find("ready\n") != std::string::npos);
}

StagedService::~StagedService() {
    Stop();
}

int StagedService::Stop() {
    if (pid_ > 0)
        kill(pid_, SIGTERM);
    return Wait();
}

int StagedService::Wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A process ended by a signal answers -1, like one that was never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace wd::test
