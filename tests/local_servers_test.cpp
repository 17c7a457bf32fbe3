// Each local server answers on the port it reports, and is gone once stopped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "local_servers.h"
#include "test_env.h"

namespace wd::test {
namespace {

// True only when a TCP connection to the loopback address on this port is accepted; the socket is
// closed either way, so each probe leaves nothing open.
bool Connects(unsigned port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

TEST(LocalServer, ListensOnTheReportedPortUntilStopped) {
    for (ServerKind kind : {ServerKind::Http, ServerKind::HttpLastModified, ServerKind::HttpSlow,
                            ServerKind::Ftp, ServerKind::FtpNamedUserOnly, ServerKind::Smtp}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TempDir root;
        LocalServer server(kind, root.path());
        EXPECT_TRUE(Connects(server.Port()));
        EXPECT_EQ(server.HostPort(), "127.0.0.1:" + std::to_string(server.Port()));
        server.Stop();
        // Stop has waited for the server process to end, so by now nothing accepts on its port.
        EXPECT_FALSE(Connects(server.Port()));
    }
    // A port that FreedPort bound and released at once has no listener either.
    EXPECT_FALSE(Connects(FreedPort()));
}

} // namespace
} // namespace wd::test
