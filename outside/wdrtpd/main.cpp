// wdrtpd: the protection service stand-in. Keeps the protection on or off, re-reads the
// console's configuration file on command 4 and serves the driver channel (see
// rtpd_channel.h for both sockets).
//
//   wdrtpd [--config FILE] [--journal FILE] [--off]
//
// The configuration file defaults to the console's (the [Files] CfgFN setting, else
// WARDMERE.Cfg, beside the program), the journal to the file named by WD_RTPD_JOURNAL
// (none when unset). "ready" on standard output says
// that both sockets listen. SIGTERM or SIGINT ends it and removes the sockets.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "service.h"
#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/settings.h"
#include "wd/outside/rtpd_channel.h"
#include "wd/platform/drives.h"
#include "wd/platform/local_channel.h"
#include "wd/platform/timer.h"

namespace {

using namespace wd::outside;
namespace common = wd::common;
namespace pf = wd::platform;
using Clock = std::chrono::steady_clock;

// Clients that connect and stay silent must not crowd out the console: the table is
// bounded, a full table makes room by closing the longest idle connection, and a
// command connection that has been idle this long is closed (driver channels are held
// open by the engine for a whole run and are kept).
constexpr std::size_t kMaxClients = 64;
constexpr uint32_t kIdleCommandMs = 5000;
constexpr int kRequestsPerTurn = 16;

int Listen(const std::string& path) {
    const int fd = pf::ListenLocal(path, 16);
    if (fd < 0 && errno == EADDRINUSE)
        std::fprintf(stderr, "wdrtpd: a service already listens on %s\n", path.c_str());
    else if (fd < 0)
        std::fprintf(stderr, "wdrtpd: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
    return fd;
}

struct Client {
    bool driver = false;
    uint8_t buffer[4] = {};
    std::size_t have = 0;
    Clock::time_point lastActive;
};

using ClientTable = std::map<int, Client>;

void Drop(ClientTable& clients, ClientTable::iterator it) {
    close(it->first);
    clients.erase(it);
}

// The longest idle command connection, else the longest idle driver channel.
void MakeRoom(ClientTable& clients) {
    auto victim = clients.end();
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (victim == clients.end() || (victim->second.driver && !it->second.driver) ||
            (victim->second.driver == it->second.driver &&
             it->second.lastActive < victim->second.lastActive))
            victim = it;
    }
    if (victim != clients.end())
        Drop(clients, victim);
}

// Closes idle command connections; the time until the next one falls due, or -1.
int CloseIdle(ClientTable& clients, Clock::time_point now) {
    const auto limit = std::chrono::milliseconds(pf::ScaledMs(kIdleCommandMs));
    int wait = -1;
    for (auto it = clients.begin(); it != clients.end();) {
        const auto idle = now - it->second.lastActive;
        if (it->second.driver) {
            ++it;
        } else if (idle >= limit) {
            const auto next = std::next(it);
            Drop(clients, it);
            it = next;
        } else {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle).count() + 1;
            wait = wait < 0 ? int(left) : std::min(wait, int(left));
            ++it;
        }
    }
    return wait;
}

// Reads what the client sent and answers each complete request, a few at a turn so that
// a client that keeps sending does not starve the others. An answer never waits for the
// client: one that does not read its answers is dropped. False: drop the client.
bool Serve(int fd, Client& client, ProtectionService& service) {
    for (int answered = 0; answered < kRequestsPerTurn;) {
        const ssize_t n =
            recv(fd, client.buffer + client.have, sizeof client.buffer - client.have, 0);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return false;
        client.have += static_cast<std::size_t>(n);
        if (client.have < sizeof client.buffer)
            continue;
        uint32_t request;
        std::memcpy(&request, client.buffer, sizeof request);
        client.have = 0;
        const uint32_t answer = client.driver ? service.Driver(request) : service.Control(request);
        if (!pf::SendAll(fd, &answer, sizeof answer))
            return false;
        ++answered;
    }
    return true;
}

// The console's configuration file, found by the console's own rule: the service lives
// in the console's folder and reads its shared settings and message table.
std::string ConsoleConfigFile() {
    common::LoadMessageTableFor(common::ExeRelPath("wdfw.exe"), common::TableLookup::WithFallback);
    const std::string file = pf::ResolvePath(common::SuiteFileName("Cfg"));
    common::FreeMessageTable();
    return file;
}

} // namespace

int main(int argc, char** argv) {
    std::string configPath;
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

    if (configPath.empty())
        configPath = ConsoleConfigFile();
    const std::string folder = pf::PerUserFolder();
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

    ClientTable clients;
    bool running = true;
    while (running) {
        const int wait = CloseIdle(clients, Clock::now());
        std::vector<pollfd> fds = {{signals, POLLIN, 0}, {control, POLLIN, 0}, {driver, POLLIN, 0}};
        for (const auto& [fd, client] : clients)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), wait) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            running = false;
        const auto now = Clock::now();
        for (std::size_t i = 3; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            auto it = clients.find(fds[i].fd);
            if (it == clients.end())
                continue;
            it->second.lastActive = now;
            if (!Serve(it->first, it->second, service))
                Drop(clients, it);
        }
        for (std::size_t i = 1; i <= 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            for (;;) {
                const int fd = pf::AcceptLocal(fds[i].fd);
                if (fd < 0 && errno == EACCES)
                    continue; // another user's connection, already closed
                if (fd < 0)
                    break;
                if (clients.size() >= kMaxClients)
                    MakeRoom(clients);
                Client& client = clients[fd];
                client.driver = (fds[i].fd == driver);
                client.lastActive = now;
            }
        }
    }
    for (const auto& [fd, client] : clients)
        close(fd);
    unlink(controlPath.c_str());
    unlink(driverPath.c_str());
    return 0;
}
