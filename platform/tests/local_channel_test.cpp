/*
 * Checks the per-user folder and the local stream sockets made in it. PerUserFolder creates or
 * reuses a folder under XDG_RUNTIME_DIR, or under /tmp by user id when that is unset. It returns
 * an empty string, with a reason from PerUserFolderRefusal, when others could reach the folder, it
 * belongs to another user or it is not a real folder. ListenLocal, ConnectLocal and AcceptLocal
 * open the sockets, SendAll and ReceiveAll move whole buffers, and AcceptLocal turns away peers of
 * another user. RuntimeFolder swaps the environment variable for one test, and the fixture builds
 * its socket path inside that folder.
 */
#include "wd/platform/local_channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "other_user.h"
#include "platform_test.h"

namespace wd::platform {
namespace {

namespace fs = std::filesystem;
using wd::test::kOtherUid;

// XDG_RUNTIME_DIR pointed at a scratch folder for one test.
class RuntimeFolder {
public:
    // Saves the old value before pointing the variable at the scratch folder; an unset variable is
    // saved as empty.
    RuntimeFolder() : saved_(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "") {
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    ~RuntimeFolder() { setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1); }
    // Where PerUserFolder is expected to place its folder under this runtime folder.
    fs::path Folder() const { return dir_ / "wardmere"; }

private:
    wd::test::TempDir dir_;
    std::string saved_;
};

TEST(PerUserFolder, IsMadePrivateAndRefusedWhenOthersCouldReachIt) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* why; // what the refusal says after the folder's name
        // Cases that must chown to another user run only when the test may act as that user.
        bool asOtherUser = false;
    };
    // Each spoil breaks one rule after the folder was made private: modes that give group or
    // others any bit, an owner other than this user, a plain file, or a symlink.
    const Case cases[] = {
        {"group and other bits", [](const fs::path& f) { chmod(f.c_str(), 0755); },
         "may be entered by other users (mode 0755)"},
        {"group write only", [](const fs::path& f) { chmod(f.c_str(), 0720); },
         "may be entered by other users (mode 0720)"},
        {"another user's folder", [](const fs::path& f) { (void)chown(f.c_str(), kOtherUid, -1); },
         "belongs to another user", true},
        {"a file in its place",
         [](const fs::path& f) {
             fs::remove(f);
             wd::test::WriteFile(f, "x");
         },
         "is not a folder"},
        {"a link to a private folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f.string() + ".real");
             chmod((f.string() + ".real").c_str(), 0700);
             // The target is private, so only the link itself can cause the refusal.
             fs::create_directory_symlink(f.string() + ".real", f);
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        if (c.asOtherUser && !wd::test::MayActAsOtherUser())
            continue;
        RuntimeFolder runtime;
        const std::string folder = PerUserFolder();
        // The folder is the fixed name inside the runtime folder, created with mode 0700.
        ASSERT_EQ(folder, runtime.Folder().string());
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(PerUserFolder(), folder) << "an existing private folder is used again";
        EXPECT_EQ(PerUserFolderRefusal(), "");
        c.spoil(runtime.Folder());
        EXPECT_EQ(PerUserFolder(), "") << c.what;
        // rfind at position 0 checks that the reason starts with the folder path and the cause;
        // more text may follow.
        EXPECT_EQ(PerUserFolderRefusal().rfind(folder + " " + c.why, 0), 0u)
            << PerUserFolderRefusal();
    }
}

TEST(PerUserFolder, WithoutARuntimeFolderLivesInTmpUnderTheUid) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = PerUserFolder();
    setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    // With no runtime folder, the folder sits in /tmp with the effective user id as its suffix.
    EXPECT_EQ(folder, "/tmp/wardmere-" + std::to_string(geteuid()));
}

struct LocalChannel : ::testing::Test {
    RuntimeFolder runtime;
    // Members are built in order, so runtime already points the variable at the scratch folder
    // when PerUserFolder runs here.
    std::string path = PerUserFolder() + "/test.socket";
};

TEST_F(LocalChannel, ALiveListenerIsKeptAndADeadOnesSocketIsReplaced) {
    const int first = ListenLocal(path, 4);
    ASSERT_GE(first, 0);
    const int client = ConnectLocal(path, 1000);
    ASSERT_GE(client, 0);
    const int server = AcceptLocal(first);
    ASSERT_GE(server, 0);
    // Both ends see that the peer runs as this same user.
    EXPECT_TRUE(PeerIsThisUser(server));
    EXPECT_TRUE(PeerIsThisUser(client));
    const uint32_t sent = 0x01020304;
    uint32_t got = 0;
    EXPECT_TRUE(SendAll(client, &sent, sizeof sent));
    // Waits up to a second for the bytes to arrive before reading.
    pollfd p{server, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(ReceiveAll(server, &got, sizeof got));
    EXPECT_EQ(got, sent);
    close(server);
    // Closing the server end gives the client end-of-stream, which ReceiveAll reports as failure.
    EXPECT_FALSE(ReceiveAll(client, &got, sizeof got)) << "the end of the stream";
    close(client);

    errno = 0;
    // A second listen on a path with a live listener fails with EADDRINUSE and leaves the first in
    // place.
    EXPECT_EQ(ListenLocal(path, 4), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    close(first); // the socket file stays behind, as after a crash
    ASSERT_TRUE(fs::exists(path));
    // Connecting to the leftover file fails, and ListenLocal then replaces the file instead of
    // failing.
    EXPECT_EQ(ConnectLocal(path, 1000), -1);
    const int second = ListenLocal(path, 4);
    EXPECT_GE(second, 0) << "a socket nobody listens on is replaced";
    close(second);
}

TEST_F(LocalChannel, NothingToConnectToAndPathsTooLongFail) {
    EXPECT_EQ(ConnectLocal(path, 1000), -1);
    // 120 characters after the folder path are more than a Unix socket address holds, so both
    // calls fail.
    const std::string tooLong = PerUserFolder() + "/" + std::string(120, 'x');
    EXPECT_EQ(ConnectLocal(tooLong, 1000), -1);
    EXPECT_EQ(ListenLocal(tooLong, 4), -1);
}

TEST_F(LocalChannel, AnotherUsersConnectionIsClosedUnanswered) {
    if (!wd::test::MayActAsOtherUser())
        GTEST_SKIP() << "only root may connect as another user";
    // A listener in a folder the other user may reach; the per-user folder is not.
    wd::test::TempDir open;
    // Mode 0711 lets the other user pass through the folder to the socket without listing it.
    chmod(open.path().c_str(), 0711);
    const std::string shared = (open / "s").string();
    const int listener = ListenLocal(shared, 4);
    ASSERT_GE(listener, 0);
    // Opens the socket file to everyone, so the connect itself succeeds and only AcceptLocal's
    // peer check turns it away.
    chmod(shared.c_str(), 0777);

    int accepted = -2;
    int acceptErrno = 0;
    // Accepts on another thread while the probe runs as the other user; -2 remains if poll saw
    // nothing within ten seconds.
    std::thread server([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) == 1) {
            accepted = AcceptLocal(listener);
            // errno is saved at once, before anything else can change it.
            acceptErrno = errno;
        }
    });
    EXPECT_EQ(test::RunProbeAsOtherUser({"connect", shared}), 0)
        << "the connection is closed before any answer";
    server.join();
    EXPECT_EQ(accepted, -1);
    // The refused accept returns -1 with errno EACCES.
    EXPECT_EQ(acceptErrno, EACCES);
    close(listener);
}

TEST_F(LocalChannel, ASendToAPeerThatDoesNotReadNeverBlocks) {
    const int listener = ListenLocal(path, 4);
    ASSERT_GE(listener, 0);
    const int client = ConnectLocal(path, 1000);
    ASSERT_GE(client, 0);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    const int server = AcceptLocal(listener);
    ASSERT_GE(server, 0);

    // Up to 1000 blocks of 64 KiB are far more than the socket buffers hold once the client does
    // not read, so a blocking send would stall here.
    const std::string block(64 * 1024, 'x');
    const auto start = std::chrono::steady_clock::now();
    bool sent = true;
    for (int i = 0; i < 1000 && sent; ++i)
        sent = SendAll(server, block.data(), block.size());
    EXPECT_FALSE(sent) << "the accepted socket does not wait for a peer that does not read";
    // Failing within a second shows the accepted socket does not wait on a full buffer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    close(server);
    close(client);
    close(listener);
}

} // namespace
} // namespace wd::platform
