// wdftp.exe itself, from a private product folder, against real servers on 127.0.0.1:
// the notice by HTTP, the program by FTP, the fail-over between sites, and the install of
// only a verified program. Timers run at a hundredth; the status line is watched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "local_servers.h"
#include "other_user.h"
#include "product_copy.h"
#include "test_env.h"
#include "update_programs.h"
#include "wd/common/update_mark.h"
#include "wd/platform/drives.h"
#include "wd/platform/folder_lock.h"

namespace wd::updater {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::LocalServer;
using test::ServerKind;
using test::UpdateVariant;

// Runs the built wdftp.exe from a copy of the product folder against local HTTP and FTP servers,
// then checks what it showed, logged and left on disk. Each test writes GLOBAL.INI through Sites,
// puts a program on an FTP root through Serve, and starts the updater through Run. Run feeds the
// updater a window script and dialog answers, then gathers the status-line texts, the dialog log,
// stderr and the debug sink. Assertions then read the target, the folder listing and the update
// mark. Servers are local objects that live only for their test, and gtest builds a fresh fixture,
// with fresh temp folders, for every test.
constexpr const char* kNotice = "Version 2 of the tables is ready.";

// Sets both access and modification time to when. A failing utimes ends only this helper, since a
// gtest ASSERT in a void helper returns from the helper and not from the test.
void SetTime(const fs::path& file, time_t when) {
    const timeval t[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(file.c_str(), t), 0);
}

// Fixture shared by every test: it owns the product copy and the temp folders the servers serve,
// and it runs the updater and reads back its results.
class WdftpProgram : public ::testing::Test {
protected:
    // Skips every test when the build has no update signing key, since the signed test programs
    // need it. Otherwise it writes the notice text into notices_, where the HTTP servers serve it
    // as update.txt.
    void SetUp() override {
        if (test::UpdateSigningKey().empty())
            GTEST_SKIP() << "this build has no private update key to sign test programs";
        test::WriteFile(notices_ / "update.txt", kNotice);
    }

    // GLOBAL.INI [WDFTP] with these site folders.
    void Sites(const Lines& http, const Lines& ftp, const std::string& program = "update.exe") {
        // Keys are numbered from 1 in list order and each line ends in CRLF. For http {a, b} the
        // section holds UpdateHttp1=a and UpdateHttp2=b, then the two file names, with program as
        // the FTP file.
        std::string ini = "[WDFTP]\r\n";
        for (size_t i = 0; i < http.size(); ++i)
            ini += "UpdateHttp" + std::to_string(i + 1) + "=" + http[i] + "\r\n";
        for (size_t i = 0; i < ftp.size(); ++i)
            ini += "UpdateFtp" + std::to_string(i + 1) + "=" + ftp[i] + "\r\n";
        ini += "UpdateHttpFile=update.txt\r\nUpdateFtpFile=" + program + "\r\n";
        Product().Write("GLOBAL.INI", ini);
    }
    // A site on a port from test::FreedPort, put first in a list as a site that fails, so the
    // updater has to move on to the next one.
    static std::string Refused() { return "127.0.0.1:" + std::to_string(test::FreedPort()) + "/"; }
    // A site entry is host:port followed by a slash, meaning the root of that server's folder.
    static std::string Site(const LocalServer& s) { return s.HostPort() + "/"; }

    // What one run of the updater produced. exitCode starts at -1, and statuses keeps the texts in
    // the order they were shown, so back() is the final status.
    struct Result {
        int exitCode = -1;
        Lines statuses; // every text the status line showed
        Lines dialogs;
        std::string errors;
        std::string debug; // what went to the debug sink
        double seconds = 0;
    };
    // Starts wdftp.exe with argument as its target, the product's WDFWUPD.EXE by default, and
    // optionally a working folder. The two opening steps are put before the test's own steps, so
    // the window is waited for and its status label is watched before any pause or click.
    Result Run(const Lines& answers, Lines steps = {}, const std::string& argument = "WDFWUPD.EXE",
               const fs::path& workDir = {}) {
        const fs::path script = run_ / "script.txt", answerFile = run_ / "answers.txt",
                       windows = run_ / "windows.log", dialogs = run_ / "dialogs.log",
                       errors = run_ / "errors.txt", debug = run_ / "debug.log";
        // Logs from an earlier run in the same test are removed first, so one run's statuses,
        // dialogs or debug text are never read into the next.
        for (const auto& f : {windows, dialogs, errors, debug})
            fs::remove(f);
        steps.insert(steps.begin(), {"wait TUpdateFrm", "watch LblStatus"});
        std::string text;
        for (const std::string& s : steps)
            text += s + "\n";
        test::WriteFile(script, text);
        text.clear();
        // One answer per line. An empty list writes an empty file, which the tests that expect no
        // dialog use.
        for (const std::string& a : answers)
            text += a + "\n";
        test::WriteFile(answerFile, text);
        Result r;
        const auto start = std::chrono::steady_clock::now();
        // Timers run at a hundredth, the window deadline is set to 20000, and the whole process is
        // capped at 60 seconds. Stdout is discarded and stderr is kept for messages.
        r.exitCode = test::RunProgram({(Product() / "wdftp.exe").string(), argument},
                                      {.outFile = "/dev/null",
                                       .errFile = errors,
                                       .env = {{"QT_QPA_PLATFORM", "offscreen"},
                                               {"WD_TIMER_SCALE", "0.01"},
                                               {"WD_WINDOW_SCRIPT", script.string()},
                                               {"WD_WINDOW_LOG", windows.string()},
                                               {"WD_WINDOW_DEADLINE", "20000"},
                                               {"WD_DIALOG_SCRIPT", answerFile.string()},
                                               {"WD_DIALOG_LOG", dialogs.string()},
                                               {"WD_DEBUG_SINK", debug.string()}},
                                       .workDir = workDir,
                                       .timeLimitSeconds = 60});
        // Wall time of the whole run, which lets the cancel test prove the run ended at once.
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only window-log lines that start with the 21-character prefix are statuses. What follows
        // the prefix is the label's text.
        for (const std::string& l : test::ReadLines(windows))
            if (l.rfind("watch LblStatus text=", 0) == 0)
                r.statuses.push_back(l.substr(21));
        r.dialogs = test::ReadLines(dialogs);
        r.errors = test::ReadFile(errors);
        // The debug sink may never be created, and then debug stays empty, so find() on it fails
        // cleanly.
        r.debug = fs::exists(debug) ? test::ReadFile(debug) : "";
        return r;
    }

    // Writes a test update program of variant v with build time time to root/name. It returns the
    // bytes so tests can compare them with the installed target.
    std::string Serve(const fs::path& root, UpdateVariant v, int64_t time = test::kUpdateBuildTime,
                      const std::string& name = "update.exe") {
        const std::string bytes = test::RecorderUpdate(v, time);
        test::WriteFile(root / name, bytes);
        return bytes;
    }
    test::ProductCopy& Product() const { return *product_; }
    // Whole contents of the product's WDFWUPD.EXE, compared byte for byte with the served
    // programs.
    std::string Target() const { return test::ReadFile(Product() / "WDFWUPD.EXE"); }
    // Uses lstat, so a link reports its own mode and not its target's. A result of 0 means the
    // name is missing or could not be read.
    static mode_t ModeOf(const fs::path& file) {
        struct stat st {};
        return lstat(file.c_str(), &st) == 0 ? st.st_mode : 0;
    }
    bool Has(const fs::path& name) const { return fs::exists(Product() / name); }
    // Top-level names in the product folder. Tests compare them before and after a run to show
    // nothing was added or left behind.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Product().path()))
            names.insert(e.path().filename().string());
        return names;
    }

    // Another copy when a test needs its folder named.
    std::unique_ptr<test::ProductCopy> product_ = std::make_unique<test::ProductCopy>();
    // notices_ holds update.txt for the HTTP servers, ftp1_ and ftp2_ are FTP roots, and run_
    // holds the script, the answers and the logs.
    test::TempDir notices_, ftp1_, ftp2_, run_;
    // How the notice must appear in the dialog log: tab-separated fields, with the notice text
    // third.
    const std::string noticeLine_ =
        "information\tAutomatic Update\t" + std::string(kNotice) + "\t12";
};

// The first HTTP site refuses, so the notice has to come from the second. ftp1_ is empty and only
// ftp2_ holds the program. The target must match the served bytes and carry the owner's execute
// bit, and the download name update.exe must be gone.
TEST_F(WdftpProgram, NoticeFromTheSecondSiteThenTheVerifiedProgramFromTheSecondFtpSite) {
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path()), ftp2(ServerKind::Ftp, ftp2_.path());
    const std::string program = Serve(ftp2_.path(), UpdateVariant::Signed);
    Sites({Refused(), Site(http)}, {Site(ftp1), Site(ftp2)});
    const Result r = Run({"4"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.dialogs, Lines{noticeLine_});
    EXPECT_EQ(Target(), program);
    struct stat st {};
    ASSERT_EQ(stat((Product() / "WDFWUPD.EXE").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u);
    EXPECT_FALSE(Has("update.exe"));
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Finished.");
}

// The same notice path, but with one FTP site only. The program on it is not fetched, no target
// appears, and the run exits 0 with the last status still at Get update file.
TEST_F(WdftpProgram, WithOneFtpSiteNothingIsFetchedAndTheUpdaterEndsByItself) {
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Refused(), Site(http)}, {Site(ftp1)});
    const Result r = Run({"4"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.dialogs, Lines{noticeLine_});
    EXPECT_FALSE(Has("WDFWUPD.EXE"));
    EXPECT_FALSE(Has("update.exe"));
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Get update file");
}

// Both HTTP roots are empty, so there is no notice and no dialog. The target must equal the first
// FTP site's signed program and not the second site's unsigned one.
TEST_F(WdftpProgram, WithoutANoticeTheProgramComesFromTheFirstFtpSite) {
    test::TempDir empty;
    LocalServer http1(ServerKind::Http, empty.path()), http2(ServerKind::Http, empty.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path()), ftp2(ServerKind::Ftp, ftp2_.path());
    const std::string program = Serve(ftp1_.path(), UpdateVariant::Signed);
    Serve(ftp2_.path(), UpdateVariant::Unsigned);
    Sites({Site(http1), Site(http2)}, {Site(ftp1), Site(ftp2)});
    const Result r = Run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.dialogs.empty()) << testing::PrintToString(r.dialogs);
    EXPECT_EQ(Target(), program);
}

// The notice's modification time is set back and served as Last-Modified. The target is written
// just afterwards, so it is newer. The updater shows no dialog, reports the server file's date in
// its status, and leaves both the target and the download name untouched.
TEST_F(WdftpProgram, ATargetNewerThanTheNoticeNeedsNothing) {
    SetTime(notices_ / "update.txt", 1583582400); // 2020-03-07 12:00 UTC
    LocalServer http(ServerKind::HttpLastModified, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Serve(ftp1_.path(), UpdateVariant::Signed);
    const std::string old = test::RecorderUpdate(UpdateVariant::Signed);
    test::WriteProgram(Product() / "WDFWUPD.EXE", old);
    Sites({Site(http)}, {Site(ftp1)});
    const Result r = Run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.dialogs.empty());
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "No need. Server File: 2020-3-7");
    EXPECT_EQ(Target(), old);
    EXPECT_FALSE(Has("update.exe"));
}

TEST_F(WdftpProgram, AnswersToTheNotice) {
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    const std::string program = Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    // The same sites answered two ways. A timed-out notice still installs, while answer 8 ends
    // Canceled with nothing installed.
    const struct {
        const char* answer;
        bool installed;
        const char* status;
    } cases[] = {
        {"timeout", true, "Finished."},
        {"8", false, "Canceled."},
    };
    for (const auto& c : cases) {
        // The target is removed before each case, so installed means this run wrote it.
        Product().Remove("WDFWUPD.EXE");
        const Result r = Run({c.answer});
        EXPECT_EQ(r.exitCode, 0) << c.answer;
        EXPECT_EQ(r.dialogs, Lines{noticeLine_}) << c.answer;
        EXPECT_EQ(Has("WDFWUPD.EXE"), c.installed) << c.answer;
        if (c.installed) {
            EXPECT_EQ(Target(), program);
        }
        ASSERT_FALSE(r.statuses.empty()) << c.answer;
        EXPECT_EQ(r.statuses.back(), c.status) << c.answer;
    }
}

TEST_F(WdftpProgram, UnverifiedProgramsAreRefused) {
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Sites({Site(http)}, {Site(ftp1)});
    // current has a build 100 later than the base. The older-build case serves the base build, so
    // it is refused for age, while the others serve 200 later and are refused for their signature.
    const std::string current =
        test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime + 100);
    const struct {
        const char* what;
        UpdateVariant variant;
        int64_t time;
        const char* status;
        std::string reason;
    } cases[] = {
        {"tampered", UpdateVariant::Tampered, test::kUpdateBuildTime + 200, "Not verified !",
         "signature does not verify"},
        {"unsigned", UpdateVariant::Unsigned, 0, "Not verified !", "no signature trailer"},
        {"another key", UpdateVariant::ForeignKey, test::kUpdateBuildTime + 200, "Not verified !",
         "signature does not verify"},
        {"an older build", UpdateVariant::Signed, test::kUpdateBuildTime, "Older build !",
         "older than the program it would replace"},
    };
    for (const auto& c : cases) {
        // The target is rewritten in every case, so a program wrongly installed by one case cannot
        // pass the next case's checks.
        test::WriteProgram(Product() / "WDFWUPD.EXE", current);
        SetTime(Product() / "WDFWUPD.EXE", 1546300800); // older than the notice: 2019-01-01
        Serve(ftp1_.path(), c.variant, c.time);
        const Result r = Run({"4"});
        EXPECT_EQ(r.exitCode, 0) << c.what;
        ASSERT_FALSE(r.statuses.empty()) << c.what;
        EXPECT_EQ(r.statuses.back(), c.status) << c.what;
        EXPECT_EQ(Target(), current) << c.what;
        EXPECT_FALSE(Has("update.exe")) << c.what;
        // The reason goes where it can be read after the window has gone.
        EXPECT_NE(r.errors.find("refused"), std::string::npos) << c.what << ": " << r.errors;
        // The debug sink must carry the exact reason, with the download named by its Windows-style
        // path from platform::ToWindowsPath.
        EXPECT_NE(r.debug.find("wdftp: " + platform::ToWindowsPath((Product() / "update.exe")) +
                               " refused: " + c.reason),
                  std::string::npos)
            << c.what << ": " << r.debug;
    }
}

TEST_F(WdftpProgram, CancelDuringASlowTransferEndsAtOnce) {
    // A 1 MiB notice from a server that stalls after 64 KiB keeps the HTTP transfer open. The
    // cancel click, half a second in, therefore lands mid-transfer.
    test::WriteFile(notices_ / "update.txt", std::string(1 << 20, 'n'));
    test::SlowOptions slow;
    slow.stallAfterBytes = 64 * 1024;
    LocalServer http(ServerKind::HttpSlow, notices_.path(), slow);
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    const std::set<std::string> before = Files();
    const Result r = Run({"4"}, {"pause 500", "click BtnCancel"});
    EXPECT_EQ(r.exitCode, 0);
    // Ten seconds is well under the 60-second cap in Run, so the cancel must end the run promptly
    // and not at the cap.
    EXPECT_LT(r.seconds, 10.0);
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Disconnecting...");
    // A Retrieve status earlier in the list shows the transfer had started before the click.
    EXPECT_NE(std::find_if(r.statuses.begin(), r.statuses.end(),
                           [](const std::string& s) { return s.rfind("Retrieve: ", 0) == 0; }),
              r.statuses.end())
        << testing::PrintToString(r.statuses);
    // Nothing half-fetched is left behind, and the target was never touched.
    EXPECT_EQ(Files(), before);
}

// The library renames a finished download over its local file: a program fetched under
// the target's own name must never land on the target before it is verified.
TEST_F(WdftpProgram, AProgramNamedLikeTheTargetReplacesItOnlyOnceVerifiedAndNewer) {
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    test::TempDir empty;
    LocalServer http(ServerKind::Http, empty.path()); // no notice: the program comes unasked
    // The FTP file is named WDFWUPD.EXE, the same name as the target.
    Sites({Site(http)}, {Site(ftp1)}, "WDFWUPD.EXE");
    // current's build is 100 later than the base. Only the last case serves a build later than
    // that with a valid signature, so only it may install.
    const std::string current =
        test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime + 100);
    const struct {
        const char* what;
        UpdateVariant variant;
        int64_t time;
        const char* status;
        bool installed;
    } cases[] = {
        {"unsigned", UpdateVariant::Unsigned, 0, "Not verified !", false},
        {"another key", UpdateVariant::ForeignKey, test::kUpdateBuildTime + 200, "Not verified !",
         false},
        {"an older build", UpdateVariant::Signed, test::kUpdateBuildTime, "Older build !", false},
        {"a newer build", UpdateVariant::Signed, test::kUpdateBuildTime + 200, "Finished.", true},
    };
    for (const auto& c : cases) {
        test::WriteProgram(Product() / "WDFWUPD.EXE", current);
        const std::string served = Serve(ftp1_.path(), c.variant, c.time, "WDFWUPD.EXE");
        const std::set<std::string> before = Files();
        const Result r = Run({});
        ASSERT_FALSE(r.statuses.empty()) << c.what;
        EXPECT_EQ(r.statuses.back(), c.status) << c.what;
        // The target equals the served bytes only when the case installs. Otherwise it is still
        // current.
        EXPECT_TRUE(Target() == (c.installed ? served : current)) << c.what;
        // Execute bits for owner, group and others must be set however the case ended.
        EXPECT_EQ(ModeOf(Product() / "WDFWUPD.EXE") & 0111, 0111u) << c.what;
        // The download had a name of its own, and it is gone.
        std::set<std::string> after = Files();
        // An install may write the mark file, so it is left out of the comparison.
        after.erase(common::kUpdateMarkFile);
        EXPECT_EQ(after, before) << c.what;
    }
}

TEST_F(WdftpProgram, ALinkAtTheTargetIsNeverWrittenThroughNorAFolderOthersMayWrite) {
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    const std::string program = Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    test::TempDir elsewhere;
    // The target is a symlink to a file outside the product folder. That file must keep its
    // content and mode 0644 whether the product folder is writable by all or by its owner only.
    const fs::path victim = elsewhere / "passwd";
    for (const bool othersWrite : {true, false}) {
        const char* what = othersWrite ? "a folder others may write" : "a folder of its own";
        test::WriteFile(victim, "root:x:0:0\n");
        fs::permissions(victim, fs::perms(0644));
        SetTime(victim, 1546300800); // older than the notice: 2019-01-01
        // The link is made again in each case, because the owner-only case replaces it with a
        // regular file.
        Product().Remove("WDFWUPD.EXE");
        fs::create_symlink(victim, Product() / "WDFWUPD.EXE");
        fs::permissions(Product().path(), fs::perms(othersWrite ? 0777 : 0700));
        const Result r = Run({"4"});
        // Owner-only permissions are restored straight after the run, so the next case and the
        // test's own writes start from the same folder.
        fs::permissions(Product().path(), fs::perms(0700));
        ASSERT_FALSE(r.statuses.empty()) << what;
        EXPECT_TRUE(test::ReadFile(victim) == "root:x:0:0\n") << what;
        EXPECT_EQ(ModeOf(victim) & 07777, 0644u) << what;
        if (othersWrite) {
            // Refused before anything was fetched, with the folder named.
            EXPECT_EQ(r.statuses.back(), "Unsafe folder !");
            EXPECT_TRUE(r.dialogs.empty()) << testing::PrintToString(r.dialogs);
            EXPECT_TRUE(fs::is_symlink(Product() / "WDFWUPD.EXE"));
            EXPECT_NE(r.debug.find(Product().path().string() + " may be written by others"),
                      std::string::npos)
                << r.debug;
        } else {
            EXPECT_EQ(r.statuses.back(), "Finished.");
            // In the owner-only folder the install replaced the link with a regular file instead
            // of writing through it.
            EXPECT_FALSE(fs::is_symlink(Product() / "WDFWUPD.EXE"));
            EXPECT_TRUE(Target() == program);
        }
    }
}

// Without a signed target only the mark remembers what was installed.
TEST_F(WdftpProgram, AnOlderSignedBuildNeverComesBack) {
    test::TempDir empty;
    LocalServer http(ServerKind::Http, empty.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Sites({Site(http)}, {Site(ftp1)});
    // The first run installs a build 100 later than the base, which records that build in the
    // mark.
    const std::string newer =
        Serve(ftp1_.path(), UpdateVariant::Signed, test::kUpdateBuildTime + 100);
    Result r = Run({});
    ASSERT_FALSE(r.statuses.empty());
    ASSERT_EQ(r.statuses.back(), "Finished.");
    // From here on only the base build is served, which is older than the one the mark holds.
    Serve(ftp1_.path(), UpdateVariant::Signed, test::kUpdateBuildTime);
    for (const char* target : {"missing", "unsigned"}) {
        Product().Remove("WDFWUPD.EXE");
        // One case has no target at all and the other has an unsigned one. Neither offers a signed
        // build time, so the refusal must come from the mark.
        if (std::string(target) == "unsigned")
            test::WriteProgram(Product() / "WDFWUPD.EXE",
                               test::RecorderUpdate(UpdateVariant::Unsigned));
        const bool had = Has("WDFWUPD.EXE");
        const std::string before = had ? Target() : "";
        r = Run({});
        ASSERT_FALSE(r.statuses.empty()) << target;
        EXPECT_EQ(r.statuses.back(), "Older build !") << target;
        EXPECT_EQ(Has("WDFWUPD.EXE"), had) << target;
        // The target is unchanged: an absent one stays absent and the unsigned bytes stay as they
        // were.
        EXPECT_TRUE((had ? Target() : "") == before) << target;
        EXPECT_NE(r.debug.find("older than a build of it installed before"), std::string::npos)
            << target << ": " << r.debug;
    }
}

TEST_F(WdftpProgram, AHostPathTargetIsTheHostFileAndAFailedInstallIsNeverFinished) {
    test::TempDir empty, elsewhere;
    LocalServer http(ServerKind::Http, empty.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    const std::string program = Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    // The target lies in a folder of its own outside the product folder and does not exist before
    // the first run.
    const fs::path target = elsewhere / "new" / "prog.exe";
    fs::create_directories(target.parent_path());

    Result r = Run({}, {}, target.string());
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Finished.") << r.errors;
    EXPECT_TRUE(test::ReadFile(target) == program);
    // After a good install no download is left beside the target.
    EXPECT_FALSE(fs::exists(target.parent_path() / "update.exe"));

    // A target that cannot be replaced: the download stays beside it, and the status says
    // it was not installed.
    test::WriteFile(target, "read-only");
    fs::permissions(target, fs::perms(0444));
    r = Run({}, {}, target.string());
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Not installed !");
    EXPECT_EQ(test::ReadFile(target), "read-only");
    // The download is kept under its own name beside the unchanged read-only target.
    EXPECT_TRUE(test::ReadFile(target.parent_path() / "update.exe") == program);
    EXPECT_NE(r.debug.find("not installed over"), std::string::npos) << r.debug;
}

// A target with a "/" is a host path, a relative one taken from the working folder: the
// notice and the program go into the target's own folder, and never onto the program of
// that name in the folder the updater runs from.
TEST_F(WdftpProgram, ATargetWithASlashIsTakenFromTheWorkingFolder) {
    // The product folder is named prod under the stage folder, and Product().scratch() is its
    // parent. The second relative target therefore reaches a sibling folder.
    product_ = std::make_unique<test::ProductCopy>(test::StageDir(), "prod");
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Sites({Site(http)}, {Site(ftp1)}, "WDFWUPD.EXE");
    // own, the base build, stays in the product folder and must survive every case. current, 100
    // later, is put at each target before its run.
    const std::string own = test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime);
    const std::string current =
        test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime + 100);
    test::WriteProgram(Product() / "WDFWUPD.EXE", own);
    const struct {
        const char* argument;
        fs::path folder;
    } targets[] = {
        {"sub/WDFWUPD.EXE", Product() / "sub"},
        {"../other/WDFWUPD.EXE", Product().scratch() / "other"},
    };
    const struct {
        UpdateVariant variant;
        const char* status;
    } downloads[] = {
        {UpdateVariant::Tampered, "Not verified !"},
        {UpdateVariant::Signed, "Finished."},
    };
    // Two targets times two downloads. The tampered one, 200 later, leaves current in place, and
    // the signed one, 200 later, replaces it.
    for (const auto& t : targets) {
        for (const auto& d : downloads) {
            const std::string what = std::string(t.argument) + " " + d.status;
            const fs::path target = t.folder / "WDFWUPD.EXE";
            test::WriteProgram(target, current);
            SetTime(target, 1546300800); // older than the notice: 2019-01-01
            const std::string served =
                Serve(ftp1_.path(), d.variant, test::kUpdateBuildTime + 200, "WDFWUPD.EXE");
            std::set<std::string> before = Files();
            before.erase(common::kUpdateMarkFile);
            // The working folder is the product folder, so both relative arguments resolve from
            // there.
            const Result r = Run({"4"}, {}, t.argument, Product().path());
            EXPECT_EQ(r.dialogs, Lines{noticeLine_}) << what;
            ASSERT_FALSE(r.statuses.empty()) << what;
            EXPECT_EQ(r.statuses.back(), d.status) << what << ": " << r.debug;
            EXPECT_TRUE(test::ReadFile(target) ==
                        (d.variant == UpdateVariant::Signed ? served : current))
                << what;
            // The notice is fetched into the target's folder and not into the product folder.
            EXPECT_EQ(test::ReadFile(t.folder / "update.txt"), kNotice) << what;
            // No .new file is left beside the target in either outcome.
            EXPECT_FALSE(fs::exists(t.folder / "WDFWUPD.EXE.new")) << what;
            // The folder the updater runs from keeps its own program and gets nothing.
            EXPECT_TRUE(Target() == own) << what;
            std::set<std::string> after = Files();
            after.erase(common::kUpdateMarkFile);
            EXPECT_EQ(after, before) << what;
        }
    }
}

// A target that ends in "/" names a folder, as one that ends in "\" does: the notice and
// the program are fetched into it under their own names, and as no program can replace a
// folder, the program stays there and nothing is said to be installed.
TEST_F(WdftpProgram, ATargetEndingInASlashIsAFolder) {
    // The product folder is named prod, so its parent, top, can serve as the working folder for
    // the relative argument.
    product_ = std::make_unique<test::ProductCopy>(test::StageDir(), "prod");
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    const std::string program = Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    const fs::path top = Product().scratch(), safe = top / "safe";
    fs::create_directories(safe);
    const std::set<std::string> before = Files();
    // The same folder, given once as an absolute path and once relative to top, both ending in a
    // slash.
    for (const std::string& argument : {safe.string() + "/", std::string("safe/")}) {
        // Files fetched for the previous argument are removed, so each run has to fetch them
        // again.
        for (const char* name : {"update.txt", "update.exe"})
            fs::remove(safe / name);
        const Result r = Run({"4"}, {}, argument, top);
        EXPECT_EQ(r.dialogs, Lines{noticeLine_}) << argument;
        ASSERT_FALSE(r.statuses.empty()) << argument;
        EXPECT_EQ(r.statuses.back(), "Not installed !") << argument;
        EXPECT_TRUE(fs::is_directory(safe)) << argument;
        EXPECT_EQ(test::ReadFile(safe / "update.txt"), kNotice) << argument;
        EXPECT_TRUE(test::ReadFile(safe / "update.exe") == program) << argument;
        for (const char* name : {"update.txt", "update.exe"})
            EXPECT_FALSE(fs::exists(top / name)) << argument << " " << name;
        std::set<std::string> after = Files();
        after.erase(common::kUpdateMarkFile);
        EXPECT_EQ(after, before) << argument;
    }
}

// The mark follows what is installed: a program that could not replace its target leaves
// the mark where it was, and the status says it was not installed.
TEST_F(WdftpProgram, AFailedInstallNeverRaisesTheMark) {
    test::TempDir empty;
    LocalServer http(ServerKind::Http, empty.path()); // no notice: the program comes unasked
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Sites({Site(http)}, {Site(ftp1)});
    // The served build is later than the installed one, so only the failed install keeps it from
    // replacing the target.
    constexpr int64_t kInstalled = 1900000000, kServed = 1950000000;
    const std::string installed = test::RecorderUpdate(UpdateVariant::Signed, kInstalled);
    const std::string served = Serve(ftp1_.path(), UpdateVariant::Signed, kServed);
    const fs::path mark = Product() / common::kUpdateMarkFile;
    for (const bool fifo : {false, true}) {
        const char* what = fifo ? "a FIFO" : "a read-only program";
        fs::remove(Product() / "WDFWUPD.EXE");
        fs::remove(Product() / "update.exe");
        // The mark is reset in each case so it records the installed build for WDFWUPD.EXE.
        test::WriteFile(mark, common::FormatUpdateMarks({{"WDFWUPD.EXE", kInstalled}}));
        fs::permissions(mark, fs::perms(0644));
        if (fifo) {
            // The target name is taken by a FIFO, which must still be a FIFO after the run.
            ASSERT_EQ(mkfifo((Product() / "WDFWUPD.EXE").c_str(), 0644), 0);
        } else {
            test::WriteProgram(Product() / "WDFWUPD.EXE", installed);
            // Read and execute for all, with no write bit for anyone.
            fs::permissions(Product() / "WDFWUPD.EXE", fs::perms(0555));
        }
        const Result r = Run({});
        ASSERT_FALSE(r.statuses.empty()) << what;
        EXPECT_EQ(r.statuses.back(), "Not installed !") << what;
        // The mark still holds the installed build time and not the served one.
        EXPECT_EQ(common::ReadUpdateMark(Product().path().string(), "WDFWUPD.EXE").buildTime,
                  kInstalled)
            << what;
        EXPECT_EQ(fifo, fs::is_fifo(Product() / "WDFWUPD.EXE")) << what;
        if (!fifo) {
            EXPECT_TRUE(Target() == installed) << what;
        }
        // The download is kept as update.exe in both cases.
        EXPECT_TRUE(test::ReadFile(Product() / "update.exe") == served) << what;
    }
}

// Anyone who may read the product folder, where the mark of installed builds lies, may
// keep it locked: the install waits a bounded time, then is refused with the reason, and
// nothing is replaced or left behind.
TEST_F(WdftpProgram, AProductFolderAnotherKeepsLockedRefusesTheInstall) {
    test::TempDir empty;
    LocalServer http(ServerKind::Http, empty.path()); // no notice: the program comes unasked
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Sites({Site(http)}, {Site(ftp1)});
    const std::string current =
        test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime + 100);
    test::WriteProgram(Product() / "WDFWUPD.EXE", current);
    Serve(ftp1_.path(), UpdateVariant::Signed, test::kUpdateBuildTime + 200);
    const std::set<std::string> before = Files();
    // The test takes the folder lock itself without waiting and holds it for the whole run, so the
    // updater cannot get it.
    const platform::FolderLock held(Product().path().string(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held.Held());
    const Result r = Run({});
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Folder locked by another program !");
    EXPECT_TRUE(Target() == current);
    // No download or other file is left in the folder.
    EXPECT_EQ(Files(), before);
    EXPECT_NE(r.debug.find("stayed locked by another program"), std::string::npos) << r.debug;
}

// A product folder whose names hold a "\": the updater finds its settings, its mark and
// its target in it, and writes nothing beside it.
TEST_F(WdftpProgram, FromAProductFolderWithABackslashInItsName) {
    // The product path is two levels under the stage folder, and each level's name contains a
    // backslash.
    product_ = std::make_unique<test::ProductCopy>(test::StageDir(), "b\\s/p\\r");
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    const std::string program = Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    const Result r = Run({"4"});
    EXPECT_EQ(r.dialogs, Lines{noticeLine_});
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Finished.") << r.errors;
    EXPECT_TRUE(Target() == program);
    EXPECT_TRUE(Has("update.txt"));
    EXPECT_FALSE(Has("update.exe"));
    // The mark records the installed build, which is the base build time.
    EXPECT_EQ(common::ReadUpdateMark(Product().path().string(), "WDFWUPD.EXE").buildTime,
              test::kUpdateBuildTime);
    const auto names = [](const fs::path& folder) {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(folder))
            found.insert(e.path().filename().string());
        return found;
    };
    // The stage folder holds only the first level, and that level holds only the second, so
    // nothing was written beside the product folder at either level.
    EXPECT_EQ(names(Product().scratch()), std::set<std::string>{"b\\s"});
    EXPECT_EQ(names(Product().scratch() / "b\\s"), std::set<std::string>{"p\\r"});
}

// Another user's link in a folder open to all (sticky, as /tmp is) could be put back
// pointing anywhere: the updater goes nowhere through it. A link of its own there it
// follows.
TEST_F(WdftpProgram, ALinkAnotherUserOwnsInASharedFolderIsNotFollowed) {
    // Changing a link's owner needs root, so without it the test is skipped.
    if (!test::MayActAsOtherUser())
        GTEST_SKIP() << "only root may give a link to another user";
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    const std::string program = Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    test::TempDir top;
    const fs::path shared = top / "stk", victim = top / "victim", link = shared / "lnk";
    fs::create_directories(shared);
    fs::create_directories(victim);
    // The shared folder is sticky and open to all, while victim is owner-only and starts empty.
    fs::permissions(shared, fs::perms(01777));
    fs::permissions(victim, fs::perms(0700));
    fs::create_symlink(victim, link);
    for (const bool others : {true, false}) {
        const char* what = others ? "another user's link" : "a link of its own";
        // lchown changes the owner of the link itself and not of victim. The second case gives the
        // link back to the effective user.
        ASSERT_EQ(lchown(link.c_str(), others ? test::kOtherUid : geteuid(),
                         others ? test::kOtherGid : getegid()),
                  0);
        // The target goes through the link, so following it would put prog.exe into victim.
        const Result r = Run({"4"}, {}, (link / "prog.exe").string());
        ASSERT_FALSE(r.statuses.empty()) << what;
        if (others) {
            EXPECT_EQ(r.statuses.back(), "Unsafe folder !") << what;
            // victim received nothing.
            EXPECT_TRUE(fs::is_empty(victim)) << what;
            EXPECT_TRUE(r.dialogs.empty()) << what;
            EXPECT_NE(r.debug.find(link.string() + " may be written by others"), std::string::npos)
                << r.debug;
        } else {
            EXPECT_EQ(r.statuses.back(), "Finished.") << what;
            EXPECT_TRUE(test::ReadFile(victim / "prog.exe") == program) << what;
        }
    }
}

// What the updater leaves beside its target reads the same for everyone and is written by
// its owner alone, whatever umask it was started with.
TEST_F(WdftpProgram, ModesDoNotFollowTheUmask) {
    LocalServer http(ServerKind::Http, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Serve(ftp1_.path(), UpdateVariant::Signed);
    Sites({Site(http)}, {Site(ftp1)});
    // One run with no mask, and one with a mask that removes every group and other bit.
    for (const mode_t mask : {0, 077}) {
        for (const char* name : {"WDFWUPD.EXE", "update.txt", common::kUpdateMarkFile})
            Product().Remove(name);
        // umask is process-wide and the child inherits it, so it is set only around Run and
        // restored straight after.
        const mode_t before = umask(mask);
        const Result r = Run({"4"});
        umask(before);
        ASSERT_FALSE(r.statuses.empty()) << mask;
        EXPECT_EQ(r.statuses.back(), "Finished.") << mask;
        // Fixed modes whatever the mask: 0755 for the program, and 0644 for the notice and the
        // mark.
        EXPECT_EQ(ModeOf(Product() / "WDFWUPD.EXE") & 07777, 0755u) << mask;
        EXPECT_EQ(ModeOf(Product() / "update.txt") & 07777, 0644u) << mask;
        EXPECT_EQ(ModeOf(Product() / common::kUpdateMarkFile) & 07777, 0644u) << mask;
    }
}

// A server that sends the notice with a date no one can read has still sent it.
TEST_F(WdftpProgram, ANoticeWithAnUnreadableDateIsShown) {
    LocalServer http(ServerKind::HttpBadDate, notices_.path());
    LocalServer ftp1(ServerKind::Ftp, ftp1_.path());
    Serve(ftp1_.path(), UpdateVariant::Signed);
    // An unsigned target is in place. The notice must still be shown, and answer 8 ends the run
    // Canceled.
    test::WriteProgram(Product() / "WDFWUPD.EXE", test::RecorderUpdate(UpdateVariant::Unsigned));
    Sites({Site(http)}, {Site(ftp1)});
    const Result r = Run({"8"});
    EXPECT_EQ(r.dialogs, Lines{noticeLine_});
    ASSERT_FALSE(r.statuses.empty());
    EXPECT_EQ(r.statuses.back(), "Canceled.");
}

} // namespace
} // namespace wd::updater
