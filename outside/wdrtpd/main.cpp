// wdrtpd: the protection service stand-in. Keeps the protection on or off, re-reads the
// console's configuration file on command 4 and serves the driver channel (see
// rtpd_channel.h for both sockets).
//
//   wdrtpd [--config FILE] [--journal FILE] [--off]
//
// The configuration file defaults to WARDMERE.Cfg beside the program, the journal to
// the file named by WD_RTPD_JOURNAL (none when unset). "ready" on standard output says
// that both sockets listen. SIGTERM or SIGINT ends it and removes the sockets.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "service.h"
#include "wd/outside/rtpd_channel.h"

namespace {

using namespace wd::outside;

// Clients that connect and stay silent must not crowd out the console.
constexpr std::size_t kMaxClients = 64;

int Listen(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by a service that died is removed; a live one is not taken over.
    const int probe = ConnectToService(path);
    if (probe >= 0) {
        close(probe);
        std::fprintf(stderr, "wdrtpd: a service already listens on %s\n", path.c_str());
        return -1;
    }
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 16) != 0) {
        std::fprintf(stderr, "wdrtpd: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

struct Client {
    bool driver = false;
    uint8_t buffer[4] = {};
    std::size_t have = 0;
};

bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Reads what the client sent; answers each complete request. False: drop the client.
bool Serve(int fd, Client& client, ProtectionService& service) {
    const ssize_t n =
        recv(fd, client.buffer + client.have, sizeof client.buffer - client.have, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    if (n == 0)
        return false;
    client.have += static_cast<std::size_t>(n);
    if (client.have < sizeof client.buffer)
        return true;
    uint32_t request;
    std::memcpy(&request, client.buffer, sizeof request);
    client.have = 0;
    const uint32_t answer = client.driver ? service.Driver(request) : service.Control(request);
    return send(fd, &answer, sizeof answer, MSG_NOSIGNAL) == sizeof answer;
}

std::string ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

} // namespace

int main(int argc, char** argv) {
    std::string configPath = ProgramFolder() + "/WARDMERE.Cfg";
    std::string journalPath;
    if (const char* env = std::getenv("WD_RTPD_JOURNAL"))
        journalPath = env;
    bool on = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--config" && i + 1 < argc)
            configPath = argv[++i];
        else if (arg == "--journal" && i + 1 < argc)
            journalPath = argv[++i];
        else if (arg == "--off")
            on = false;
        else {
            std::fprintf(stderr, "usage: wdrtpd [--config FILE] [--journal FILE] [--off]\n");
            return 2;
        }
    }

    const std::string folder = ServiceFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "wdrtpd: no private per-user folder\n");
        return 1;
    }
    const std::string controlPath = ControlSocketPath(folder);
    const std::string driverPath = DriverSocketPath(folder);

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

    const int control = Listen(controlPath);
    const int driver = control < 0 ? -1 : Listen(driverPath);
    if (signals < 0 || control < 0 || driver < 0) {
        if (control >= 0)
            unlink(controlPath.c_str());
        return 1;
    }

    Journal journal(journalPath);
    ProtectionService service(configPath, on, journal);
    service.Reload("start");
    std::printf("ready\n");
    std::fflush(stdout);

    std::map<int, Client> clients;
    bool running = true;
    while (running) {
        std::vector<pollfd> fds = {{signals, POLLIN, 0}, {control, POLLIN, 0}, {driver, POLLIN, 0}};
        for (const auto& [fd, client] : clients)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            running = false;
        for (std::size_t i = 1; i <= 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (!PeerIsThisUser(fd) || clients.size() >= kMaxClients) {
                close(fd);
                continue;
            }
            clients[fd].driver = (fds[i].fd == driver);
        }
        for (std::size_t i = 3; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            auto it = clients.find(fds[i].fd);
            if (it == clients.end())
                continue;
            if (!Serve(it->first, it->second, service)) {
                close(it->first);
                clients.erase(it);
            }
        }
    }
    for (const auto& [fd, client] : clients)
        close(fd);
    unlink(controlPath.c_str());
    unlink(driverPath.c_str());
    return 0;
}
