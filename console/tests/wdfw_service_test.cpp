// wdfw.exe with the real service library and the protection service: the switch sends
// only what the user asked for, also when the service does not answer, a switch the
// service did not take is said, two consoles saving the same configuration file do not
// silently undo each other, and the backup folder the service reads is the one checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "rtpd_process.h"
#include "wd/console/config_file.h"
#include "wd/console/config_record.h"
#include "wd/outside/rtpd_channel.h"
#include "wd/platform/drives.h"
#include "wd/platform/local_channel.h"
#include "wdfw_folder.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
using wd::test::ReadLines;
using wd::test::RtpdProcess;
using wd::test::WdfwFolder;
using ServiceLines = std::vector<std::string>;

// The service's journal lines that record a command, up to the command's word.
ServiceLines CommandsOf(const fs::path& journal) {
    ServiceLines commands;
    for (const auto& l : ReadLines(journal))
        if (l.rfind("command ", 0) == 0)
            commands.push_back(l.substr(0, 9));
    return commands;
}

bool Mentions(const ServiceLines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// One query of our own, answered once the service has served every connection made
// before it: the service accepts them in order and serves all that have data at once.
bool ServiceAnswers() {
    const int fd = outside::ConnectToService(outside::ControlSocketPath(platform::PerUserFolder()));
    if (fd < 0)
        return false;
    uint32_t answer = 0;
    const bool ok = outside::Exchange(fd, 1, answer);
    close(fd);
    return ok;
}

// Waits until the window log of the run with Tag mentions Text: a dump step there says
// that the run has come so far. False after half a minute.
bool Reached(const WdfwFolder& folder, const std::string& tag, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Mentions(folder.WindowLog(tag), text)) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The last settings the service took up, as its journal describes them.
std::string LastReload(const fs::path& journal) {
    std::string last;
    for (const auto& l : ReadLines(journal))
        if (l.rfind("command 4 reload ok ", 0) == 0)
            last = l;
    return last;
}

// A stopped service is always let go again, also when the test fails on the way.
class Stopped {
public:
    explicit Stopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~Stopped() { Resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    void Resume() {
        if (pid_ > 0)
            kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

const std::string kNoAnswer = "warning\tWarning\tThe real-time protection service does not answer.";

// The service is stopped while the window opens and saves: its state query times out
// (shortly: timers run at a hundredth). The switch is not read as off, the user is told,
// and neither Apply nor OK switches the protection off.
TEST(WdfwService, AServiceThatDoesNotAnswerIsNotSwitchedOff) {
    WdfwFolder folder;
    const fs::path journal = folder / "journal";
    RtpdProcess service(
        {"--config", (folder / "WARDMERE.Cfg").string(), "--journal", journal.string()});
    ASSERT_TRUE(service.Ready());
    Stopped stopped(service.Pid());
    const auto r = folder.Run({"/ONLINE"},
                              {"wait TfrmOnline", "page PageControl1 1", "check cbxAddMsg 1",
                               "click btnApply", "wait TfrmOnline", "click btnOK"},
                              {"4", "1"});
    stopped.Resume();
    ASSERT_TRUE(ServiceAnswers());
    service.Stop();
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_FALSE(r.dialogs.empty());
    EXPECT_EQ(r.dialogs[0].rfind(kNoAnswer, 0), 0u) << r.dialogs[0];
    // What the console sent while the service was stopped reaches it once it goes on: the
    // query and both reloads, no switch.
    EXPECT_EQ(CommandsOf(journal),
              (ServiceLines{"command 1", "command 4", "command 4", "command 1"}));
    EXPECT_FALSE(Mentions(ReadLines(journal), "protection off"));
    TConfigRecord saved{};
    ASSERT_TRUE(ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved));
    EXPECT_EQ(uint16_t(saved.MailFlags), kMailAddMessage);
}

// Switched off, then Cancel: the next opening shows the service's state again (on), and
// its OK, the switch untouched, sends no switch.
TEST(WdfwService, CancelTakesBackTheSwitch) {
    WdfwFolder folder;
    const fs::path journal = folder / "journal";
    RtpdProcess service(
        {"--config", (folder / "WARDMERE.Cfg").string(), "--journal", journal.string()});
    ASSERT_TRUE(service.Ready());
    const auto r =
        folder.Run({"/NOAVI"},
                   {"wait TMainForm", "click lblOnline", "wait TfrmOnline", "click btnShulter",
                    "click btnCancel", "wait TMainForm", "click lblOnline", "wait TfrmOnline",
                    "click btnOK", "wait TMainForm", "click lblExit"},
                   {"1"});
    service.Stop();
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_NE(r.dialogs[0].find("Switch the real-time protection off?"), std::string::npos);
    EXPECT_EQ(CommandsOf(journal), (ServiceLines{"command 1", "command 1", "command 4"}));
    EXPECT_FALSE(Mentions(ReadLines(journal), "protection off"));
}

// Console A opens the real-time protection window; console B then saves a report limit
// in the options window; A's OK finds the file changed and asks. No reads it again (A's
// tick is gone with its other settings and is made again), Yes overwrites it, Cancel
// saves nothing.
TEST(WdfwService, TwoConsolesDoNotSilentlyUndoEachOthersSaves) {
    struct Case {
        const char* what;
        std::string answer;
        ServiceLines after; // A's steps after the question
        std::string report; // the service's last reload
        uint16_t mail;
    } cases[] = {
        {"read again",
         "2",
         {"wait TfrmOnline", "check cbxAddMsg 1", "click btnOK"},
         "1/102400",
         kMailAddMessage},
        {"overwrite", "1", {}, "1/0", kMailAddMessage},
        {"neither", "8", {"wait TfrmOnline", "click btnCancel"}, "1/102400", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WdfwFolder folder;
        TConfigRecord start = FreshConfig();
        start.ReportMode = 1;
        ASSERT_TRUE(WriteConfigFile((folder / "WARDMERE.Cfg").string(), start));
        const fs::path journal = folder / "journal";
        RtpdProcess service(
            {"--config", (folder / "WARDMERE.Cfg").string(), "--journal", journal.string()});
        ASSERT_TRUE(service.Ready());
        const fs::path bDone = folder / "b-done";
        ServiceLines aSteps = {
            "wait TfrmOnline",     "dump cbxAddMsg",    "waitfile " + bDone.string(),
            "page PageControl1 1", "check cbxAddMsg 1", "click btnOK"};
        aSteps.insert(aSteps.end(), c.after.begin(), c.after.end());
        WdfwFolder::Result a;
        std::thread consoleA([&] { a = folder.Run({"/ONLINE"}, aSteps, {c.answer}, {}, "a-"); });
        // B starts once A has read the file and shows it.
        EXPECT_TRUE(Reached(folder, "a-", "dump cbxAddMsg"));
        const auto b = folder.Run(
            {"/CONFIG"},
            {"wait TfrmTools", "check cbxLimited 1", "text ebxKbytes 100", "click btnOK"}, {}, {},
            "b-");
        wd::test::WriteFile(bDone, "");
        consoleA.join();
        service.Stop();
        EXPECT_EQ(b.exitCode, 0);
        EXPECT_TRUE(b.dialogs.empty());
        EXPECT_EQ(a.exitCode, 0);
        EXPECT_EQ(a.dialogs.size(), 1u);
        if (!a.dialogs.empty()) {
            EXPECT_EQ(a.dialogs[0].rfind("confirmation\tConfirmation\tThe configuration file has "
                                         "changed since it was read",
                                         0),
                      0u)
                << a.dialogs[0];
        }
        TConfigRecord saved{};
        ASSERT_TRUE(ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved));
        EXPECT_EQ(uint16_t(saved.MailFlags), c.mail);
        const std::string reload = LastReload(journal);
        ASSERT_FALSE(reload.empty());
        EXPECT_EQ(wd::test::FieldOf(reload, "report"), c.report) << reload;
        EXPECT_EQ(wd::test::FieldOf(reload, "mail"), std::to_string(c.mail)) << reload;
    }
}

// Console A shows the protection window while console B switches the protection; A's OK,
// its switch untouched, saves and sends no switch, so B's stays. The same when A opened
// without the service control library (read as off) and the library is back before OK.
TEST(WdfwService, AnUntouchedSwitchLeavesAnotherConsolesSwitch) {
    struct Case {
        const char* what;
        bool startOff;
        bool withoutLibrary; // A opens without MERIDVAL.DLL, which comes back before OK
        bool consoleB;       // B switches while A is open
        ServiceLines commands;
    } cases[] = {
        {"switched on by B",
         true,
         false,
         true,
         {"command 1", "command 1", "command 4", "command 2", "command 4"}},
        {"switched off by B",
         false,
         false,
         true,
         {"command 1", "command 1", "command 4", "command 3", "command 4"}},
        {"library back before OK", false, true, false, {"command 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WdfwFolder folder;
        // Both consoles see the same file and save it unchanged: no changed-file question.
        TConfigRecord start = FreshConfig();
        SetFieldText(start.LogFile, "C:\\wdfw.LOG");
        ASSERT_TRUE(WriteConfigFile((folder / "WARDMERE.Cfg").string(), start));
        const fs::path journal = folder / "journal";
        std::vector<std::string> args = {"--config", (folder / "WARDMERE.Cfg").string(),
                                         "--journal", journal.string()};
        if (c.startOff)
            args.push_back("--off");
        RtpdProcess service(args);
        ASSERT_TRUE(service.Ready());
        if (c.withoutLibrary)
            fs::remove(folder / "MERIDVAL.DLL");
        const fs::path goOn = folder / "go-on";
        WdfwFolder::Result a;
        std::thread consoleA([&] {
            a = folder.Run(
                {"/ONLINE"},
                {"wait TfrmOnline", "dump btnShulter", "waitfile " + goOn.string(), "click btnOK"},
                {}, {}, "a-");
        });
        EXPECT_TRUE(Reached(folder, "a-", "dump btnShulter"));
        if (c.withoutLibrary)
            folder.AddFromStage("MERIDVAL.DLL");
        WdfwFolder::Result b;
        // Switching off asks first: Yes.
        if (c.consoleB)
            b = folder.Run({"/ONLINE"}, {"wait TfrmOnline", "click btnShulter", "click btnOK"},
                           {"1"}, {}, "b-");
        wd::test::WriteFile(goOn, "");
        consoleA.join();
        service.Stop();
        EXPECT_EQ(a.exitCode, 0);
        EXPECT_TRUE(a.dialogs.empty());
        if (c.consoleB) {
            EXPECT_EQ(b.exitCode, 0);
        }
        EXPECT_EQ(CommandsOf(journal), c.commands);
    }
}

// The service answered at the opening and is gone when the user switches and presses OK:
// a box says that the switch was not taken. The settings are saved all the same.
TEST(WdfwService, ASwitchTheServiceDidNotTakeIsSaid) {
    WdfwFolder folder;
    const fs::path journal = folder / "journal";
    std::optional<RtpdProcess> service(
        std::in_place, std::vector<std::string>{"--config", (folder / "WARDMERE.Cfg").string(),
                                                "--journal", journal.string()});
    ASSERT_TRUE(service->Ready());
    const fs::path gone = folder / "gone";
    WdfwFolder::Result r;
    std::thread console([&] {
        r = folder.Run({"/ONLINE"},
                       {"wait TfrmOnline", "dump btnShulter", "waitfile " + gone.string(),
                        "click btnShulter", "page PageControl1 1", "check cbxAddMsg 1",
                        "click btnOK"},
                       {"1"});
    });
    EXPECT_TRUE(Reached(folder, "", "dump btnShulter"));
    service.reset();
    wd::test::WriteFile(gone, "");
    console.join();
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.dialogs.size(), 2u);
    EXPECT_NE(r.dialogs[0].find("Switch the real-time protection off?"), std::string::npos);
    EXPECT_EQ(r.dialogs[1].rfind("error\tError\tThe real-time protection service did not take "
                                 "the command to switch the protection.",
                                 0),
              0u)
        << r.dialogs[1];
    EXPECT_EQ(CommandsOf(journal), ServiceLines{"command 1"});
    TConfigRecord saved{};
    ASSERT_TRUE(ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved));
    EXPECT_EQ(uint16_t(saved.MailFlags), kMailAddMessage);
}

// The backup folder typed into the protection window: the one OK checks is the one it
// creates, saves and the service reads, or a box refuses it before anything is made.
TEST(WdfwService, TheBackupFolderTheServiceReadsIsTheOneChecked) {
    const std::string tag = std::to_string(getpid());
    const fs::path c = platform::ResolvePath("C:\\");
    ASSERT_FALSE(c.empty());
    fs::create_directories(c / ("ABCDEF" + tag));
    // Typed relative to the console's folder, it grows past what the record holds.
    const std::string deep = "LONG" + tag + "\\" + std::string(240 - tag.size(), 'x');
    struct Case {
        const char* what;
        std::string typed;
        std::string box;  // the box's kind and title
        std::string says; // what its text holds
        std::string sent; // the folder the service reads; empty: the name is refused
        fs::path made;    // made, or not made: under C:, or in the console's folder
    } cases[] = {
        {"a trailing dot", "C:\\ABCDEF" + tag + ".", "confirmation\tConfirmation\t",
         "C:\\ABCDEF" + tag + ". - does not exist. Create it?", "C:\\ABCDEF" + tag + ".",
         c / ("ABCDEF" + tag + ".")},
        {"a colon after the drive's", "C:\\a:b" + tag, "error\tError\t",
         "C:\\a:b" + tag + " - cannot be a folder name: only the drive letter", "",
         c / ("a:b" + tag)},
        {"a name past 254 characters", deep, "error\tError\t",
         "\\" + deep + " - cannot be a folder name: its full path is longer", "", "LONG" + tag},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WdfwFolder folder;
        const fs::path journal = folder / "journal";
        RtpdProcess service(
            {"--config", (folder / "WARDMERE.Cfg").string(), "--journal", journal.string()});
        ASSERT_TRUE(service.Ready());
        std::vector<std::string> steps = {"wait TfrmOnline", "page PageControl1 2",
                                          "check cbxBackup 1", "text ebxBackupDir " + k.typed,
                                          "click btnOK"};
        if (k.sent.empty())
            steps.insert(steps.end(), {"wait TfrmOnline", "click btnCancel"});
        const auto r = folder.Run({"/ONLINE"}, steps, {"1"});
        service.Stop();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.dialogs.size(), 1u);
        const std::string box = r.dialogs.empty() ? std::string() : r.dialogs[0];
        EXPECT_EQ(box.rfind(k.box, 0), 0u) << box;
        EXPECT_NE(box.find(k.says), std::string::npos) << box;
        const fs::path made = k.made.is_absolute() ? k.made : folder / k.made;
        const std::string reload = LastReload(journal);
        if (k.sent.empty()) {
            EXPECT_FALSE(fs::exists(made)) << "nothing is created";
            EXPECT_TRUE(reload.empty()) << "nothing is saved: " << reload;
            continue;
        }
        EXPECT_EQ(wd::test::FieldOf(reload, "folder"), k.sent) << reload;
        EXPECT_EQ(std::atoi(wd::test::FieldOf(reload, "reaction").c_str()) & kReactKeepBackup,
                  kReactKeepBackup);
        EXPECT_TRUE(fs::is_directory(platform::ResolvePath(k.sent)));
        EXPECT_TRUE(fs::is_directory(made));
    }
}

} // namespace
} // namespace wd::console
