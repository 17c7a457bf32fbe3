// WELKARO.DLL's transfers through wdnet against real local servers.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../src/limits.h"
#include "local_servers.h"
#include "test_env.h"
#include "wd/outside/welkaro.h"
#include "wd/platform/drives.h"
#include "wdnet_run.h"

namespace fs = std::filesystem;
using namespace wd::outside;
using wd::platform::ToWindowsPath;

namespace wd::test {
namespace {

constexpr time_t kSiteFileTime = 981158400; // 2001-02-03 00:00:00 UTC
const std::string kNotice = "Update notice\r\nversion 2\r\n";
const std::string kOldNotice = "the notice we had";

// Sets access and modification time alike, whole seconds only.
void SetFileTime(const fs::path& file, time_t when) {
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
}

// Sorted, so folders compare independently of directory order.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The checks every run must pass: it started, and exactly one NET_DONE came, last.
void ExpectOneDoneLast(const WdnetRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.handle, 0u);
    ASSERT_FALSE(run.notices.empty());
    EXPECT_EQ(run.notices.back().code, NET_DONE);
    EXPECT_EQ(run.Values(NET_DONE).size(), 1u);
}

class TransferTest : public ::testing::Test {
protected:
    // Both site files get the same known time, which the dated cases expect back as 2001-2-3.
    void SetUp() override {
        WriteFile(site_ / "notice.txt", kNotice);
        WriteFile(site_ / "sub/inner.txt", kNotice);
        SetFileTime(site_ / "notice.txt", kSiteFileTime);
        SetFileTime(site_ / "sub/inner.txt", kSiteFileTime);
    }
    // A local folder holding the old notice as the file to replace.
    fs::path FreshLocal(const std::string& name) {
        // Each case gets its own folder, so leftover files are checked per case.
        const fs::path folder = local_ / name;
        WriteFile(folder / "out.txt", kOldNotice);
        return folder / "out.txt";
    }
    TempDir site_;
    TempDir local_;
};

TEST_F(TransferTest, ResultsFilesAndDatesAgainstLocalServers) {
    // A file just over the limit costs nothing on disk; the server announces its size.
    WriteFile(site_ / "big.bin", "");
    // resize_file makes a sparse file one byte over kMaxDownloadBytes.
    fs::resize_file(site_ / "big.bin", welkaro::kMaxDownloadBytes + 1);
    LocalServer http(ServerKind::Http, site_.path());
    LocalServer lastModified(ServerKind::HttpLastModified, site_.path());
    LocalServer badDate(ServerKind::HttpBadDate, site_.path());
    LocalServer ftp(ServerKind::Ftp, site_.path());
    LocalServer namedUserFtp(ServerKind::FtpNamedUserOnly, site_.path());
    // A port that was just freed, so nothing listens on it.
    const std::string freed = "127.0.0.1:" + std::to_string(FreedPort());

    enum class Local { Fetched, Kept };
    const struct {
        const char* name;
        std::string host;
        const char* path;
        const char* date; // nullptr: undated, so FTP
        int32_t result;
        Local local;
        bool serverDate;           // 2001-2-3 posted before NET_DONE
        bool noServerDate = false; // and none posted at all
    } cases[] = {
        {"http 200", http.HostPort(), "notice.txt", "2000-12-31", NET_TRANSFERRED, Local::Fetched,
         true},
        {"http in a folder", http.HostPort(), "sub\\inner.txt", "2000-12-31", NET_TRANSFERRED,
         Local::Fetched, true},
        {"date not older", http.HostPort(), "notice.txt", "2001-2-3", NET_NOT_NEWER, Local::Kept,
         false},
        {"year 0", http.HostPort(), "notice.txt", "0-0-0", NET_TRANSFERRED, Local::Fetched, true},
        {"304 with Last-Modified", lastModified.HostPort(), "notice.txt", "2001-2-4", NET_NOT_NEWER,
         Local::Kept, true},
        // A server that sends the file has sent it, whatever date it gives with it.
        {"200 with a date no one can read", badDate.HostPort(), "notice.txt", "2001-2-4",
         NET_TRANSFERRED, Local::Fetched, false, true},
        {"200 to a date in the future", badDate.HostPort(), "notice.txt", "2030-1-1",
         NET_TRANSFERRED, Local::Fetched, false, true},
        {"http 404", http.HostPort(), "missing.txt", "2000-12-31", NET_NO_FILE, Local::Kept, false},
        {"redirect not followed", http.HostPort(), "sub", "0-0-0", NET_FAILED, Local::Kept, false},
        {"over the size limit", http.HostPort(), "big.bin", "0-0-0", NET_FAILED, Local::Kept,
         false},
        {"ftp 226", ftp.HostPort(), "notice.txt", nullptr, NET_TRANSFERRED, Local::Fetched, true},
        {"ftp in a folder", ftp.HostPort(), "sub/inner.txt", nullptr, NET_TRANSFERRED,
         Local::Fetched, true},
        {"ftp 550", ftp.HostPort(), "missing.txt", nullptr, NET_NO_FILE, Local::Kept, false},
        {"ftp missing folder", ftp.HostPort(), "nodir/notice.txt", nullptr, NET_NO_FILE,
         Local::Kept, false},
        {"ftp login refused", namedUserFtp.HostPort(), "notice.txt", nullptr, NET_CONNECT_FAILED,
         Local::Kept, false},
        {"http freed port", freed, "notice.txt", "0-0-0", NET_CONNECT_FAILED, Local::Kept, false},
        {"ftp freed port", freed, "notice.txt", nullptr, NET_CONNECT_FAILED, Local::Kept, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = FreshLocal(c.name);
        // The local file is passed as a Windows path, so ResolvePath is exercised.
        std::vector<std::string> args = {"get", c.host, c.path, ToWindowsPath(out)};
        // Without --date the call is undated, so it goes by FTP.
        if (c.date)
            args.insert(args.end(), {"--date", c.date});
        const WdnetRun run = RunWdnet(args);
        ExpectOneDoneLast(run);
        EXPECT_EQ(run.Values(NET_DONE), std::vector<int32_t>{c.result});
        EXPECT_EQ(ReadFile(out), c.local == Local::Fetched ? kNotice : kOldNotice);
        // Only out.txt remains, so no temporary outlives the transfer, whatever the result.
        EXPECT_EQ(Names(out.parent_path()), std::vector<std::string>{"out.txt"});
        // A server date that cannot be read posts none of the three date notices.
        if (c.noServerDate) {
            EXPECT_TRUE(run.Values(NET_SERVER_YEAR).empty());
            EXPECT_TRUE(run.Values(NET_SERVER_MONTH).empty());
            EXPECT_TRUE(run.Values(NET_SERVER_DAY).empty());
        }
        // The server's date is posted even with a 304, as in the Last-Modified case.
        if (c.serverDate) {
            EXPECT_EQ(run.Values(NET_SERVER_YEAR), std::vector<int32_t>{2001});
            EXPECT_EQ(run.Values(NET_SERVER_MONTH), std::vector<int32_t>{2});
            EXPECT_EQ(run.Values(NET_SERVER_DAY), std::vector<int32_t>{3});
        }
        // Every progress value is a percentage.
        for (int32_t p : run.Values(NET_PROGRESS))
            EXPECT_TRUE(p >= 0 && p <= 100) << p;
    }
}

// The download is a new file of this moment: the next run compares the server's date
// with the date of our copy, never with the server's own.
TEST_F(TransferTest, TheDownloadKeepsItsOwnTime) {
    LocalServer http(ServerKind::Http, site_.path());
    const fs::path out = FreshLocal("time");
    // Time 1 ensures that keeping the old time would also fail the check.
    SetFileTime(out, 1);
    const WdnetRun run =
        RunWdnet({"get", http.HostPort(), "notice.txt", out.string(), "--date", "0-0-0"});
    ExpectOneDoneLast(run);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The copy is at least a year newer than the site file, so neither the old time nor the
    // server's time was applied.
    EXPECT_GT(st.st_mtime, kSiteFileTime + 365L * 24 * 3600);
}

// What a transfer that was killed left beside its file goes with the next transfer to that
// file; a live process's, another file's and names of another form stay.
TEST_F(TransferTest, TemporariesOfKilledTransfersGoWithTheNextTransfer) {
    LocalServer http(ServerKind::Http, site_.path());
    const fs::path out = FreshLocal("stale");
    // The child exits at once and is reaped, giving a process id known to belong to no running
    // process.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), live = std::to_string(getpid());
    const std::vector<std::string> stale = {"out.txt.~" + dead + "-1", "out.txt.~" + dead + "-17"};
    // The kept names use a live id, another file, no "-n" suffix, or a stray character before the
    // id.
    std::vector<std::string> kept = {"out.txt", "out.txt.~" + live + "-1",
                                     "other.txt.~" + dead + "-1", "out.txt.~" + dead,
                                     "out.txt.~x" + dead + "-1"};
    for (const auto& name : stale)
        WriteFile(out.parent_path() / name, "half");
    // Starts at 1 because FreshLocal already wrote out.txt.
    for (size_t i = 1; i < kept.size(); ++i)
        WriteFile(out.parent_path() / kept[i], "half");
    const WdnetRun run =
        RunWdnet({"get", http.HostPort(), "notice.txt", ToWindowsPath(out), "--date", "0-0-0"});
    ExpectOneDoneLast(run);
    EXPECT_EQ(run.Values(NET_DONE), std::vector<int32_t>{NET_TRANSFERRED});
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(out.parent_path()), kept);
}

std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

TEST_F(TransferTest, SlowDownloadPostsRisingProgress) {
    // 64 KiB in 4 KiB chunks with a 5 ms pause makes 16 chunks, enough for several progress posts.
    const std::string big = Bytes(64 * 1024);
    WriteFile(site_ / "slow.bin", big);
    LocalServer slow(ServerKind::HttpSlow, site_.path(), {.chunkBytes = 4096, .delayMs = 5});
    const fs::path out = FreshLocal("slow");
    const WdnetRun run =
        RunWdnet({"get", slow.HostPort(), "slow.bin", ToWindowsPath(out), "--date", "0-0-0"});
    ExpectOneDoneLast(run);
    EXPECT_EQ(run.Values(NET_DONE), std::vector<int32_t>{NET_TRANSFERRED});
    const std::vector<int32_t> progress = run.Values(NET_PROGRESS);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Sorted with no two neighbours equal means the values rise strictly.
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end())
        << "a progress post repeated its percentage";
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(ReadFile(out), big);
}

// The server stops sending after a quarter: GetFileEnd must not wait for it.
TEST_F(TransferTest, EndInMidTransferReturnsPromptlyAndLeavesNothing) {
    WriteFile(site_ / "slow.bin", Bytes(64 * 1024));
    // The stall after 16 KiB is a quarter of the 64 KiB file.
    LocalServer slow(ServerKind::HttpSlow, site_.path(),
                     {.chunkBytes = 4096, .delayMs = 5, .stallAfterBytes = 16 * 1024});
    const fs::path out = FreshLocal("end");
    const WdnetRun run = RunWdnet({"--end-at", "10", "--linger", "500", "get", slow.HostPort(),
                                   "slow.bin", ToWindowsPath(out), "--date", "0-0-0"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // endedMs below 0 means GetFileEnd was never called.
    ASSERT_GE(run.endedMs, 0) << "the transfer was never ended";
    EXPECT_LT(run.endedMs, 500);
    // afterEnded holds any notice that arrived after GetFileEnd returned.
    EXPECT_TRUE(run.afterEnded.empty()) << "posted after GetFileEnd returned";
    EXPECT_TRUE(run.Values(NET_DONE).empty());
    // The old file and the folder are as they were, so an ended transfer leaves no half file.
    EXPECT_EQ(ReadFile(out), kOldNotice);
    EXPECT_EQ(Names(out.parent_path()), std::vector<std::string>{"out.txt"});
}

// The updater loads and frees the library for every transfer.
TEST_F(TransferTest, LoadRunAndFreeAHundredTimes) {
    LocalServer http(ServerKind::Http, site_.path());
    const fs::path out = FreshLocal("repeat");
    const WdnetRun run = RunWdnet({"--repeat", "100", "get", http.HostPort(), "notice.txt",
                                   ToWindowsPath(out), "--date", "0-0-0"});
    EXPECT_EQ(run.exitCode, 0);
    // All 100 runs finished with success.
    EXPECT_EQ(run.Values(NET_DONE), std::vector<int32_t>(100, NET_TRANSFERRED));
    // Any sanitizer report on stderr over the repeated loads fails the test.
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
}

TEST_F(TransferTest, ArgumentsThatCannotStartAnything) {
    const fs::path out = FreshLocal("refused");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"host with a path", {"get", "127.0.0.1/x", "notice.txt", out.string(), "--date", "0-0-0"}},
        {"host with a user", {"get", "me@127.0.0.1", "notice.txt", out.string()}},
        {"empty path", {"get", "127.0.0.1", "", out.string()}},
        {"month 13", {"get", "127.0.0.1", "notice.txt", out.string(), "--date", "1999-13-1"}},
        {"unmapped drive", {"get", "127.0.0.1", "notice.txt", "Q:\\out.txt", "--date", "0-0-0"}},
    };
    for (const auto& c : cases) {
        const WdnetRun run = RunWdnet(c.args);
        // Exit code 2, handle 0 and no notices at all: nothing started.
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.handle, 0u) << c.name;
        EXPECT_TRUE(run.notices.empty()) << c.name;
    }
    EXPECT_EQ(ReadFile(out), kOldNotice);
}

} // namespace
} // namespace wd::test
