// Window messages between this test and window_peer processes, and inside the test.
#include "wd/platform/window_messages.h"

#include "channel_names.h"
#include "other_user.h"
#include "platform_test.h"
#include "test_env.h"
#include "wd/platform/named_mutex.h"
#include "wd/platform/process.h"
#include "window_frame.h"
#include "window_links.h"
#include "window_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wd::platform {
namespace {

namespace fs = std::filesystem;
using namespace wd::test_peer;

// One recorded handler call; the defaulted == lets whole vectors of these be compared in a single
// EXPECT_EQ.
struct Message {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    bool operator==(const Message&) const = default;
};

fs::path PeerProgram() {
    return wd::test::TestBuildDir() / "window_peer";
}

// A window_peer process, killed when the test ends.
class Peer {
public:
    // The program path is put in front as argv[0]; a non-positive pid counts as not started, so
    // started() is false and Kill does nothing.
    explicit Peer(std::vector<std::string> args) {
        args.insert(args.begin(), PeerProgram().string());
        pid_ = StartProcess(args);
    }
    ~Peer() { Kill(); }
    void Kill() {
        if (pid_ <= 0)
            return;
        // Killing and then reaping makes sure the peer's window is gone before the test goes on;
        // setting pid_ to -1 turns the destructor's Kill after an explicit Kill into a no-op.
        kill(pid_, SIGKILL);
        uint32_t code;
        WaitProcess(pid_, INFINITE_WAIT, code);
        pid_ = -1;
    }
    bool started() const { return pid_ > 0; }

private:
    ProcessId pid_ = -1;
};

// Runs the peer to its end and returns its exit code, which the find and mutex modes use as their
// answer.
int RunPeer(const std::vector<std::string>& args) {
    std::vector<std::string> argv{PeerProgram().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return wd::test::RunProgram(argv);
}

// Finds the window of a peer that is still starting.
WindowHandle WaitForWindow(const std::string& className) {
    // The peer registers its window some time after it starts, so this polls every 5 ms for up to
    // 10 s and returns 0 on timeout, which makes the caller's ASSERT_NE fail.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (WindowHandle w = FindWindow(className))
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// done() is checked before each 20 ms dispatch slice, so a condition that already holds returns at
// once; false means 10 s passed without it.
bool DispatchUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        DispatchMessages(20);
    }
    return false;
}

// A window of this test that records what it gets, unregistered at the end: in the
// per-user folder, only in this process, or with its socket at a path of the test's.
class Recorder {
public:
    // reachable picks a window other processes can find or one only this process sees; a failed
    // registration leaves handle 0, which the destructor skips.
    explicit Recorder(const std::string& className, bool reachable = true) {
        handle = reachable ? RegisterWindow(className, className, Handler())
                           : RegisterLocalWindow(className, className, Handler());
    }
    Recorder(const std::string& className, const std::string& socketPath) {
        handle = detail::RegisterWindowAt(socketPath, className, className, Handler());
    }
    MessageHandler Handler() {
        // The lambda captures this, so the Recorder must outlive every dispatch to its window;
        // kEcho answers twice its wParam (21 gives 42) and every other message answers 0.
        return [this](uint32_t m, uint32_t w, int32_t l) {
            got.push_back({m, w, l});
            return m == kEcho ? int32_t(w) * 2 : 0;
        };
    }
    ~Recorder() {
        if (handle)
            UnregisterWindow(handle);
    }
    WindowHandle handle = 0;
    std::vector<Message> got;
};

TEST(WindowMessages, PostsFromAnotherProgramArriveInOrder) {
    Recorder a("Order A");
    ASSERT_NE(a.handle, 0u);
    Peer peer({"serve", "Order B", "Order A"});
    const WindowHandle b = WaitForWindow("Order B");
    ASSERT_NE(b, 0u);
    // The peer posts and sends while this side waits for its answer: the sends are
    // handled inside the wait, the posts queued for later.
    int32_t posted = 0;
    ASSERT_TRUE(SendMessageTimeout(b, kPostBurst, 1000, 0, 10000, posted));
    // kPostBurst answers with the index where a post or echo failed, so 1000 means every post and
    // every echo went through.
    EXPECT_EQ(posted, 1000);
    std::vector<Message> sends;
    // The peer sends kEcho after every hundredth post, at i = 99, 199, ..., 999: ten sends, all
    // handled here while the send above was waiting.
    for (uint32_t i = 99; i < 1000; i += 100)
        sends.push_back({kEcho, i, 0});
    EXPECT_EQ(a.got, sends);
    a.got.clear();
    ASSERT_TRUE(DispatchUntil([&] { return a.got.size() >= 1000; }));
    // Exactly 1000 messages numbered 0 to 999 in sequence shows that no post was lost, doubled or
    // reordered between the processes.
    ASSERT_EQ(a.got.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(a.got[i], (Message{kNumbered, i, 0})) << i;
}

TEST(WindowMessages, PostsToAnotherProgramArriveInOrder) {
    Peer peer({"serve", "Order C"});
    const WindowHandle c = WaitForWindow("Order C");
    ASSERT_NE(c, 0u);
    // A send after each hundred posts: it is answered only once the peer has taken the
    // posts before it from the connection, so a busy machine never fills the connection.
    for (uint32_t i = 0; i < 1000; ++i) {
        ASSERT_TRUE(PostMessage(c, kNumbered, i, 0)) << i;
        if (i % 100 == 99) {
            // The served handler answers kEcho with wParam + lParam, here 0 + 0.
            ASSERT_EQ(SendMessage(c, kEcho, 0, 0), 0);
        }
    }
    int32_t inOrder = 0;
    // kInOrder returns the peer's count of posts that came straight after their predecessor; the
    // last posts may still be in flight, so it is asked again while dispatching until the count
    // reaches 1000.
    ASSERT_TRUE(DispatchUntil(
        [&] { return SendMessageTimeout(c, kInOrder, 0, 0, 1000, inOrder) && inOrder == 1000; }));
}

TEST(WindowMessages, SendsComeBackThroughTheWaitingSender) {
    Recorder a("Loop A");
    Peer peer({"serve", "Loop B", "Loop A"});
    const WindowHandle b = WaitForWindow("Loop B");
    ASSERT_NE(b, 0u);
    int32_t result = 0;
    // kCallBack makes the peer send kEcho (21, 1) back to Loop A while this side is still waiting;
    // A answers 42 inside that wait and the peer adds 1000, giving 1042.
    ASSERT_TRUE(SendMessageTimeout(b, kCallBack, 21, 0, 5000, result));
    EXPECT_EQ(result, 42 + 1000);
    EXPECT_EQ(a.got, (std::vector<Message>{{kEcho, 21, 1}}));
}

TEST(WindowMessages, ASendThatIsNeverAnsweredTimesOut) {
    Peer peer({"hold", "Silent"});
    const WindowHandle w = WaitForWindow("Silent");
    ASSERT_NE(w, 0u);
    int32_t result = 7;
    // A peer in hold mode never dispatches, so the 200 ms timeout runs out; the preset 7 shows
    // that a failed send leaves result untouched.
    EXPECT_FALSE(SendMessageTimeout(w, kEcho, 1, 1, 200, result));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 7);
    // The window is still there; only the answer was late.
    EXPECT_TRUE(IsWindow(w));
}

TEST(WindowMessages, APostToAFullQueueFailsAtOnce) {
    Peer peer({"hold", "Busy"});
    const WindowHandle w = WaitForWindow("Busy");
    ASSERT_NE(w, 0u);
    uint32_t posted = 0;
    // The peer never reads, so posts pile up until its queue refuses one; the cap of a million
    // ends the loop if that never happens.
    while (posted < 1000000 && PostMessage(w, kNumbered, posted, 0))
        ++posted;
    EXPECT_LT(posted, 1000000u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_TRUE(IsWindow(w));

    // A local window shows the exact limit: with no dispatch in between, kPostQueueLimit posts
    // succeed and the next one is refused.
    Recorder local("Busy here", false);
    for (size_t i = 0; i < kPostQueueLimit; ++i)
        ASSERT_TRUE(PostMessage(local.handle, kNumbered, uint32_t(i), 0));
    EXPECT_FALSE(PostMessage(local.handle, kNumbered, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
}

TEST(WindowMessages, AWindowThatWentIsGoneForPostsAndSends) {
    auto peer = std::make_unique<Peer>(std::vector<std::string>{"serve", "Gone"});
    const WindowHandle w = WaitForWindow("Gone");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(PostMessage(w, kNumbered, 0, 0));
    peer->Kill();
    // Once the peer has been reaped, a post fails at once, and even a send with a 60 s timeout
    // returns at once instead of waiting, both with an invalid-handle error.
    EXPECT_FALSE(PostMessage(w, kNumbered, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    int32_t result;
    EXPECT_FALSE(SendMessageTimeout(w, kEcho, 1, 1, 60000, result));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(FindWindow("Gone"), 0u);

    // A new window of the class is a new handle.
    Peer again({"serve", "Gone"});
    const WindowHandle w2 = WaitForWindow("Gone");
    EXPECT_NE(w2, 0u);
    EXPECT_NE(w2, w);
    // Asking for "GONE" finds the window registered as "Gone", so class lookup ignores case.
    EXPECT_EQ(FindWindow("GONE"), w2);
}

TEST(WindowMessages, AClassHasOneLiveWindowAndAStaleSocketIsReplaced) {
    {
        Peer peer({"hold", "Taken"});
        ASSERT_NE(WaitForWindow("Taken"), 0u);
        // The class is held by the live peer, so registering it here fails even when the name is
        // written in another case.
        EXPECT_EQ(RegisterWindow("TAKEN", "", [](uint32_t, uint32_t, int32_t) { return 0; }), 0u);
        EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    }
    // Killed, the peer left its socket file behind; nobody answers on it.
    const std::string socketPath = detail::ChannelFolder() + "/TAKEN.wnd";
    struct stat st;
    // The socket file for "Taken" lies in the channel folder as TAKEN.wnd and is still there after
    // the peer was killed.
    ASSERT_EQ(stat(socketPath.c_str(), &st), 0);
    ASSERT_TRUE(S_ISSOCK(st.st_mode));
    // Registering over the stale socket succeeds; a second registration in lower case then fails
    // because this window is live.
    Recorder mine("Taken");
    ASSERT_NE(mine.handle, 0u);
    Recorder second("taken");
    EXPECT_EQ(second.handle, 0u);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // A separate process finds the new window, so the replaced socket can be reached from outside.
    EXPECT_EQ(RunPeer({"find", "Taken"}), 0);
}

TEST(WindowMessages, ClassNamesThatDoNotFitAFileNameAreStillFound) {
    // One name too long for a file name, one with a slash and one starting with a dot: each must
    // still be registered and found.
    const std::string names[] = {
        std::string(300, 'W'),
        "a/b",
        ".hidden",
        "Wardmere FireWall Service",
    };
    for (const std::string& name : names) {
        Peer peer({"serve", name});
        std::string folded = name;
        for (char& c : folded)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Searching with the lower-cased name also covers case-insensitive lookup for these names.
        const WindowHandle w = WaitForWindow(folded);
        ASSERT_NE(w, 0u) << name;
        // The served handler answers kEcho with wParam + lParam, 2 + 3 = 5.
        EXPECT_EQ(SendMessage(w, kEcho, 2, 3), 5) << name;
    }
}

TEST(WindowMessages, AFolderOthersMayEnterIsRefused) {
    struct Case {
        const char* what;
        mode_t mode;
        bool othersOwn;
    };
    const Case cases[] = {
        {"group bits", 0750, false},
        {"other bits", 0701, false},
        {"another owner", 0700, true},
    };
    // Each case points XDG_RUNTIME_DIR at a fresh temporary folder, so the old value is put back
    // after the loop.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        // Changing the folder's owner needs the privilege that MayActAsOtherUser reports; without
        // it only that case is skipped.
        if (c.othersOwn && !wd::test::MayActAsOtherUser())
            continue;
        wd::test::TempDir runtime;
        const fs::path folder = runtime / "wardmere";
        fs::create_directory(folder);
        chmod(folder.c_str(), c.mode);
        if (c.othersOwn) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        // Group bits, other bits or another owner each make registering, finding and creating a
        // named mutex fail, all with access denied.
        EXPECT_EQ(RegisterWindow("Refused", "", [](uint32_t, uint32_t, int32_t) { return 0; }), 0u)
            << c.what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_EQ(FindWindow("Refused"), 0u) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_EQ(CreateNamedMutex("Refused"), MutexOutcome::Failed) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
    }
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(WindowMessages, ASenderOfAnotherUserIsRefused) {
    if (!wd::test::MayActAsOtherUser())
        GTEST_SKIP() << "only root may send as another user";
    // A folder the other user may enter, unlike the per-user folder.
    wd::test::TempDir scratch;
    // 0755 lets another user pass through the folder and 0777 lets them connect to the socket, so
    // any refusal has to come from the window, not from file permissions.
    chmod(scratch.path().c_str(), 0755);
    const std::string socketPath = (scratch / "Open.wnd").string();
    Recorder open("Open", socketPath);
    ASSERT_NE(open.handle, 0u);
    chmod(socketPath.c_str(), 0777);
    std::atomic<int> exitCode{-2};
    // The probe runs on its own thread so this thread can keep dispatching and the window can take
    // and judge the connection; -2 means the probe is still running.
    std::thread other([&] { exitCode = test::RunProbeAsOtherUser({"window", socketPath}); });
    DispatchUntil([&] { return exitCode != -2; });
    other.join();
    EXPECT_EQ(exitCode, 0) << "closed unanswered";
    // An empty record shows the other user's message never reached the handler.
    EXPECT_TRUE(open.got.empty());
}

TEST(WindowMessages, AMalformedFrameClosesItsConnection) {
    wd::test::TempDir scratch;
    const std::string socketPath = (scratch / "Frames.wnd").string();
    Recorder frames("Frames", socketPath);
    ASSERT_NE(frames.handle, 0u);
    std::vector<Message>& got = frames.got;
    // Builds one encoded frame of the given kind carrying kNumbered with 5 and -5.
    auto frame = [](detail::FrameKind kind) {
        uint8_t bytes[detail::kFrameSize];
        detail::EncodeFrame({kind, 0, kNumbered, 5, -5}, bytes);
        return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
    };
    const std::string post = frame(detail::FrameKind::Post);
    std::string badMagic = post;
    badMagic[0] = 'X';
    std::string badKind = post;
    badKind[4] = 9;
    struct Case {
        const char* what;
        std::string packet;
        bool closes;
    };
    // Each case sends its packet and then a valid post on the same connection: a bad packet must
    // close the connection before that post is handled, while a whole post leads to two handled
    // messages.
    const Case cases[] = {
        {"a whole post", post, false},
        {"short", post.substr(0, 23), true},
        {"long", post + "x", true},
        {"empty", "", true},
        {"another magic", badMagic, true},
        {"an unknown kind", badKind, true},
        {"a reply to nobody", frame(detail::FrameKind::Reply), true},
    };
    for (const Case& c : cases) {
        got.clear();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketPath.c_str());
        // SOCK_SEQPACKET keeps each send a separate packet, so the short, long and empty lengths
        // arrive exactly as sent.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(send(fd, c.packet.data(), c.packet.size(), 0), ssize_t(c.packet.size()));
        ASSERT_EQ(send(fd, post.data(), post.size(), 0), ssize_t(post.size()));
        char byte;
        if (c.closes) {
            // recv returning 0 means the window closed its end; the extra dispatch afterwards
            // takes anything still queued, and nothing may have been recorded.
            EXPECT_TRUE(DispatchUntil([&] { return recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }))
                << c.what;
            DispatchMessages(0);
            EXPECT_TRUE(got.empty()) << c.what;
        } else {
            EXPECT_TRUE(DispatchUntil([&] { return got.size() == 2; })) << c.what;
            // -1 on a non-blocking read means the connection is still open and nothing was sent
            // back for the posts.
            EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1) << c.what;
        }
        close(fd);
    }
}

// CPU time this process has used, in milliseconds.
int64_t CpuMs() {
    // Adds user and system time: for example, 1 s 250000 µs user and 0 s 500000 µs system give
    // 1000 + 750 = 1750 ms.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

int OpenDescriptors() {
    // Counts this process's open descriptors through the /proc/self/fd listing.
    return int(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::size_t SendersOf(WindowHandle window) {
    // Reads the dispatcher's link table under its mutex and counts the incoming links to window,
    // which are the senders connected to it.
    detail::MessageState& s = detail::State();
    std::lock_guard lock(s.mutex);
    return std::size_t(std::count_if(s.links.begin(), s.links.end(), [&](const auto& l) {
        return l.second.role == detail::LinkRole::Incoming && l.second.window == window;
    }));
}

// kEcho (N, 0) from a sender started now, while this process dispatches: its answer.
uint32_t EchoFrom(const std::string& className, uint32_t n) {
    // The peer's send is only answered while this process dispatches, so this polls the peer with
    // a zero wait between dispatches; the peer exits with the answer (21 gives 42), and on failure
    // or timeout it is killed, reaped and 0 is returned.
    const ProcessId pid =
        StartProcess({PeerProgram().string(), "echo", className, std::to_string(n)});
    uint32_t code = 0;
    if (pid <= 0 || !DispatchUntil([&] { return WaitProcess(pid, 0, code); })) {
        kill(pid, SIGKILL);
        WaitProcess(pid, INFINITE_WAIT, code);
        return 0;
    }
    return code;
}

// Senders that connect and hold their connections, more of them than a window keeps or
// than this process has descriptors for, neither make the dispatcher turn round on its
// listener nor keep out a sender that comes after them, to that window or another.
TEST(WindowMessages, HeldConnectionsNeitherSpinNorKeepOutASender) {
    struct Case {
        const char* what;
        int spare;   // descriptors left under the limit when the senders connect
        bool fillUp; // the descriptors used up by files before the senders connect
    } cases[] = {
        {"many descriptors", 1000, false},
        {"few descriptors", 20, false},
        {"no descriptor", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder flooded("FLOODED"), other("OTHER");
        ASSERT_NE(flooded.handle, 0u);
        ASSERT_NE(other.handle, 0u);
        const std::string path =
            detail::ChannelFolder() + "/" + detail::ChannelStem("FLOODED", 100) + ".wnd";
        // The flood peer opens 300 connections to FLOODED's socket, whose path is built the same
        // way the library names it, and never writes on them.
        Peer flood({"flood", path, "300"});
        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit tight = saved;
        // The limit is set to the descriptors open now plus spare, so 20 spare leaves room for far
        // fewer than 300 accepts, and fillUp then opens /dev/null until open fails, leaving none.
        tight.rlim_cur = rlim_t(OpenDescriptors() + c.spare);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        std::vector<int> files;
        if (c.fillUp)
            for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                files.push_back(fd);
        // Half a second of dispatching while the senders wait to be taken: a dispatcher
        // that turns round on its listener uses most of it, even on a busy machine.
        const int64_t cpu = CpuMs();
        DispatchUntil([start = std::chrono::steady_clock::now()] {
            return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500);
        });
        // Under 100 ms of CPU in 500 ms of dispatching; a dispatcher spinning on its listener
        // would use most of the half second.
        EXPECT_LT(CpuMs() - cpu, 100) << "the dispatcher spun";
        // However many senders connect, the window keeps no more than kSendersPerWindow incoming
        // links.
        EXPECT_LE(SendersOf(flooded.handle), kSendersPerWindow);
        // This process needs descriptors of its own to start the next sender.
        for (int fd : files)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
        // With the limit restored, a new sender still reaches both the flooded window and another
        // one.
        EXPECT_EQ(EchoFrom("FLOODED", 21), 42u);
        EXPECT_EQ(EchoFrom("OTHER", 5), 10u);
    }
}

TEST(WindowMessages, PostsFromThreadsAreQueuedEvenToAFullQueue) {
    // inCall is set only around the post, so the handler can tell whether it was run inside the
    // posting call; DispatchMessages then reports the one message it handled.
    std::atomic<bool> inCall{false};
    std::thread::id handledOn;
    const WindowHandle w = RegisterLocalWindow("Notified", "", [&](uint32_t m, uint32_t, int32_t) {
        EXPECT_FALSE(inCall.load()) << "delivered inside the posting call";
        if (m == kNumbered)
            handledOn = std::this_thread::get_id();
        return 0;
    });
    ASSERT_NE(w, 0u);
    inCall = true;
    EXPECT_TRUE(PostFromThread(w, kEcho, 0, 0));
    inCall = false;
    EXPECT_EQ(DispatchMessages(0), 1);

    // Filling the queue makes PostMessage fail, but PostFromThread from a worker still succeeds,
    // and its message is handled later on this dispatching thread.
    for (size_t i = 0; i < kPostQueueLimit; ++i)
        ASSERT_TRUE(PostMessage(w, kEcho, 0, 0));
    ASSERT_FALSE(PostMessage(w, kEcho, 0, 0));
    std::thread worker([&] { EXPECT_TRUE(PostFromThread(w, kNumbered, 0, 0)); });
    worker.join();
    // Dispatches until a pass handles nothing, so every queued message, the worker's included, has
    // been handled.
    while (DispatchMessages(0) > 0) {
    }
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    UnregisterWindow(w);
}

TEST(WindowMessages, PostsFromThreadsToAWindowThatGoesAreDropped) {
    std::atomic<int> handled{0};
    const WindowHandle w =
        RegisterLocalWindow("Going", "", [&](uint32_t, uint32_t, int32_t) { return ++handled; });
    ASSERT_NE(w, 0u);
    std::atomic<bool> stop{false};
    // The worker keeps posting while the window is unregistered; after that no further call
    // reaches the handler, whether the post was queued before or after, and a later post fails
    // with an invalid-handle error.
    std::thread worker([&] {
        while (!stop)
            PostFromThread(w, kEcho, 0, 0);
    });
    DispatchMessages(5);
    UnregisterWindow(w);
    const int before = handled;
    DispatchMessages(5);
    stop = true;
    worker.join();
    while (DispatchMessages(0) > 0) {
    }
    EXPECT_EQ(handled, before);
    EXPECT_FALSE(PostFromThread(w, kEcho, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowMessages, TheMainWindowIsTheFirstUnlessAnotherIsMarked) {
    auto none = [](uint32_t, uint32_t, int32_t) { return 0; };
    // The first window registered becomes the main one, local or not; unregistering a marked
    // window falls back to the first, and marking a window that is gone fails.
    EXPECT_EQ(MainWindow(), 0u);
    const WindowHandle first = RegisterLocalWindow("First", "one", none);
    const WindowHandle second = RegisterWindow("Second", "two", none);
    EXPECT_EQ(MainWindow(), first);
    EXPECT_TRUE(SetMainWindow(second));
    EXPECT_EQ(MainWindow(), second);
    UnregisterWindow(second);
    EXPECT_EQ(MainWindow(), first);
    EXPECT_FALSE(SetMainWindow(second));
    EXPECT_EQ(WindowCaption(first), "one");
    UnregisterWindow(first);
    EXPECT_EQ(MainWindow(), 0u);
}

TEST(NamedMutex, ASecondProcessFindsItTakenUntilTheFirstEnds) {
    // The holder takes the mutex and then registers Holder as the sign that it holds it; another
    // process then gets 1, a name in another case is a different mutex, and after the kill the
    // name is free again.
    Peer holder({"mutex", "OrvelRemoteServer", "Holder"});
    ASSERT_NE(WaitForWindow("Holder"), 0u);
    EXPECT_EQ(RunPeer({"mutex", "OrvelRemoteServer"}), 1);
    EXPECT_EQ(RunPeer({"mutex", "orvelremoteserver"}), 0) << "names keep their case";
    holder.Kill();
    EXPECT_EQ(RunPeer({"mutex", "OrvelRemoteServer"}), 0);
}

TEST(NamedMutex, TakenOnceItStaysTakenInThisProcess) {
    // Within one process the second create reports AlreadyExists and sets ERROR_ALREADY_EXISTS,
    // while the first one sets ERROR_SUCCESS.
    EXPECT_EQ(CreateNamedMutex("Twice"), MutexOutcome::Owned);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(CreateNamedMutex("Twice"), MutexOutcome::AlreadyExists);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

} // namespace
} // namespace wd::platform
