/*
 * Runs each local test server as a Python script in a child process. The constructor turns the
 * kind into script arguments, spawns python3 with its standard output on a pipe, and blocks until
 * the script prints its "port N" line, throwing if either step fails. Stop, also run by the
 * destructor, ends the child, reaps it and closes the pipe.
 */
#include "local_servers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace wd::test {
namespace {

// Python starts slowly on a loaded machine; a server that has not reported its port
// by then is broken.
constexpr int kStartLimitMs = 30000;
// How long Stop waits after SIGTERM before it sends SIGKILL.
constexpr int kStopLimitMs = 5000;

const char* KindArgument(ServerKind kind) {
    switch (kind) {
    case ServerKind::Http:
        return "http";
    case ServerKind::HttpLastModified:
        return "http-lastmod";
    case ServerKind::HttpBadDate:
        return "http-baddate";
    case ServerKind::HttpSlow:
        return "http-slow";
    case ServerKind::Ftp:
    // Both FTP kinds use the same script mode; the named-user-only one differs only by the
    // --no-anonymous flag the constructor adds.
    case ServerKind::FtpNamedUserOnly:
        return "ftp";
    case ServerKind::Smtp:
        return "smtp";
    }
    return "";
}

// Reads the "port N" line; 0 when it does not come in time.
unsigned ReadPort(int fd) {
    std::string line;
    char c;
    // One byte per read, so nothing past the newline is taken from the pipe; after 64 bytes
    // without a newline the prefix check below decides.
    while (line.size() < 64) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do
            ready = poll(&p, 1, kStartLimitMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0 || read(fd, &c, 1) != 1)
            return 0;
        if (c == '\n')
            break;
        line += c;
    }
    if (line.rfind("port ", 0) != 0)
        return 0;
    // For "port 8080", strtoul starts after the five-character prefix and gives 8080; text without
    // digits gives 0, which the constructor treats as failure.
    return static_cast<unsigned>(std::strtoul(line.c_str() + 5, nullptr, 10));
}

bool WaitGone(pid_t pid, int limitMs) {
    for (int waited = 0; waited <= limitMs; waited += 10) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace

LocalServer::LocalServer(ServerKind kind, const fs::path& root, SlowOptions slow) {
    std::vector<std::string> args = {"/usr/bin/python3", WD_LOCAL_SERVER_SCRIPT, KindArgument(kind),
                                     root.string()};
    if (kind == ServerKind::HttpSlow) {
        args.insert(args.end(), {"--chunk", std::to_string(slow.chunkBytes), "--delay-ms",
                                 std::to_string(slow.delayMs), "--stall-after",
                                 std::to_string(slow.stallAfterBytes)});
    }
    if (kind == ServerKind::FtpNamedUserOnly)
        args.push_back("--no-anonymous");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of spawned children, but the dup2 copy on descriptor 1 has no
    // such flag, so the script can still write its port there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for the server");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a read sees end of file once the script exits instead of
    // waiting out the poll limit.
    close(pipeFds[1]);
    out_ = pipeFds[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start /usr/bin/python3");
    }
    port_ = ReadPort(out_);
    if (port_ == 0) {
        // A constructor that throws runs no destructor, so the child is ended and the pipe closed
        // here.
        Stop();
        throw std::runtime_error(std::string("the ") + KindArgument(kind) +
                                 " server reported no port");
    }
}

LocalServer::~LocalServer() {
    Stop();
}

std::string LocalServer::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void LocalServer::Stop() {
    // Both guards reset their handle, so a Stop before the destructor leaves it nothing to do.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!WaitGone(pid_, kStopLimitMs)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
}

unsigned FreedPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    unsigned port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        close(s);
    if (port == 0)
        throw std::runtime_error("cannot pick a free port");
    return port;
}

// Files in the maildir's new folder, sorted by path; a missing folder leaves the error code set
// and the list empty.
std::vector<fs::path> MaildirMessages(const fs::path& maildir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(maildir / "new", ec))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace wd::test
