// Pelroam.exe itself, headless, from a private product folder: the status it asks the
// gateway for, the reset, minimising and restoring, the console it waits for, the help
// file, the single instance, the receivers dialog and the alert mail.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "local_servers.h"
#include "monitor_process.h"
#include "other_user.h"
#include "product_copy.h"
#include "report_generator.h"
#include "staged_service.h"
#include "test_env.h"

namespace wd::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The last line of a log that begins with Prefix; empty when there is none.
std::string Last(const Lines& log, const std::string& prefix) {
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->rfind(prefix, 0) == 0)
            return *it;
    return {};
}

// A log for a failure's message.
std::string Joined(const Lines& log) {
    std::string out;
    for (const std::string& line : log)
        out += line + "\n";
    return out;
}

int Count(const Lines& log, const std::string& text) {
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

// Posts one message to the monitor as the gateway would: its exit code.
int GatewaySends(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(StageDir() / "wdgateway").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

// The status list's row as the window dump logs it: caption and the five counters.
std::string Row(const Lines& log, int row) {
    return Last(log, "dump VewStatus row=" + std::to_string(row) + "\t");
}

// The value of a header line of a message the Mailbox stored.
std::string Header(const Lines& lines, const std::string& name) {
    for (const std::string& l : lines) {
        if (l.empty())
            break;
        if (l.rfind(name + ": ", 0) == 0)
            return l.substr(name.size() + 2);
    }
    return "<none>";
}

// The internet library that plays a script in a product folder; the variables that name
// the script and the log of its calls.
std::map<std::string, std::string> ScriptedLibrary(ProductCopy& folder, const std::string& script) {
    folder.Put(TestBuildDir() / "variants" / "script" / "WELKARO.DLL", "WELKARO.DLL");
    WriteFile(folder / "net.script", script + "\n");
    return {{"WD_WELKARO_SCRIPT", (folder / "net.script").string()},
            {"WD_WELKARO_LOG", (folder / "net.log").string()}};
}

// The mails the scripted library was given, after waiting up to a few seconds for Count.
Lines Mails(const ProductCopy& folder, std::size_t count = 1) {
    Lines mails;
    for (int i = 0; i < 500; ++i) {
        mails.clear();
        for (const std::string& line : ReadLines(folder / "net.log"))
            if (line.rfind("WelkaroSendMail ", 0) == 0)
                mails.push_back(line);
        if (mails.size() >= count)
            break;
        usleep(10000);
    }
    return mails;
}

class PelroamProgram : public ::testing::Test {
protected:
    std::string GatewayLog() const { return (folder / "gateway.log").string(); }
    Lines Received() const { return ReadLines(folder / "gateway.log"); }
    ProductCopy folder;
};

TEST_F(PelroamProgram, ShowsTheGatewaysStatusAskedForOnce) {
    StagedService gateway("wdgateway", {"--log", GatewayLog(), "--set", "110=7", "--set", "111=2",
                                        "--set", "113=1", "--set", "140=4"});
    ASSERT_TRUE(gateway.Ready());
    // Opening and closing the receivers dialog is no new activation.
    MonitorProcess monitor(
        folder.path(), {"wait TOrvelRemoteServer", "pause 300", "click BtnAlert", "wait TFrmAlert",
                        "click BtnCancel", "wait TOrvelRemoteServer", "pause 200",
                        "dump LblServiceStatus", "dump VewStatus", "dump TOrvelRemoteServer"});
    ASSERT_TRUE(monitor.WaitForLog("dump TOrvelRemoteServer"));
    const Lines log = monitor.WindowLog();
    EXPECT_NE(Last(log, "dump LblServiceStatus").find("text=Running on 127.0.0.1"),
              std::string::npos);
    EXPECT_EQ(Row(log, 1), "dump VewStatus row=1\tHTTP\t7\t2\t4\t1\t0");
    EXPECT_EQ(Row(log, 4), "dump VewStatus row=4\tActiveX\t4\t0\t4\t0\t0");
    EXPECT_EQ(Row(log, 5), "dump VewStatus row=5\t Total\t11\t2\t8\t1\t0");
    EXPECT_NE(Last(log, "dump VewStatus header").find("Quarantine:0"), std::string::npos);
    EXPECT_EQ(Count(Received(), "wParam=3 "), 1);
}

TEST_F(PelroamProgram, ResetAsksTheGatewayAndShowsItsAnswer) {
    StagedService gateway("wdgateway", {"--log", GatewayLog(), "--set", "120=9", "--set", "123=3"});
    ASSERT_TRUE(gateway.Ready());
    MonitorProcess monitor(folder.path(),
                           {"wait TOrvelRemoteServer", "pause 300", "dump VewStatus",
                            "click BtnReset", "pause 300", "dump VewStatus", "dump LblStatus"});
    ASSERT_TRUE(monitor.WaitForLog("dump LblStatus"));
    const Lines log = monitor.WindowLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "dump VewStatus row=2\tSMTP\t9\t0\t6\t3\t0"),
              log.end());
    EXPECT_EQ(Row(log, 2), "dump VewStatus row=2\tSMTP\t0\t0\t0\t0\t0");
    EXPECT_EQ(Count(Received(), "wParam=6 "), 1);
}

TEST_F(PelroamProgram, ClosedItIsMinimisedAndAnInfectionRestoresItAndMails) {
    TempDir maildir;
    LocalServer smtp(ServerKind::Smtp, maildir.path());
    folder.Write("PELROAM.CFG", "[AlertMail]\r\nSmtpServer=" + smtp.HostPort() +
                                    "\r\nMailTo=a@x.example,b@y.example\r\n");
    MonitorProcess monitor(folder.path(), {"wait TOrvelRemoteServer", "pause 200", "close",
                                           "pause 100", "dump TOrvelRemoteServer"});
    ASSERT_TRUE(monitor.WaitForLog("dump TOrvelRemoteServer"));
    EXPECT_NE(Last(monitor.WindowLog(), "dump TOrvelRemoteServer").find("minimized=1"),
              std::string::npos);
    // A count that is no infection leaves it minimised; an infection brings it back.
    EXPECT_EQ(GatewaySends({"--send", "130=5"}), 0);
    EXPECT_EQ(GatewaySends({"--send", "133=2"}), 0);
    EXPECT_TRUE(monitor.WaitForLog("state TOrvelRemoteServer minimized=0"));
    EXPECT_EQ(Count(monitor.WindowLog(), "state TOrvelRemoteServer minimized=0"), 1);

    for (int i = 0; i < 1000 && MaildirMessages(maildir.path()).empty(); ++i)
        usleep(10000);
    const auto messages = MaildirMessages(maildir.path());
    ASSERT_EQ(messages.size(), 1u);
    const Lines lines = ReadLines(messages[0]);
    EXPECT_EQ(Header(lines, "X-MailFrom"), "OVPG");
    EXPECT_EQ(Header(lines, "X-RcptTo"), "a@x.example, b@y.example");
    EXPECT_EQ(Header(lines, "From"), "OVP Gateway<OVPG>");
    EXPECT_EQ(Header(lines, "Subject"), "Virus!");
    const auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    const Lines body(blank + 1, lines.end());
    ASSERT_EQ(body.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        body[0], std::regex(R"([1-9][0-9]? \S+ [0-9]{4} \([0-2][0-9]:[0-5][0-9]\.[0-5][0-9]\))")))
        << body[0];
    EXPECT_EQ(body[1], "A virus was found by Orvel Protect Gateway.");
    EXPECT_EQ(body[2], "Please view the report for more details.");
}

TEST_F(PelroamProgram, AStoppedGatewayShowsWhen) {
    MonitorProcess monitor(folder.path(),
                           {"wait TOrvelRemoteServer", "pause 200", "dump LblServiceStatus",
                            "pause 500", "dump LblServiceStatus"});
    ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus"));
    EXPECT_NE(Last(monitor.WindowLog(), "dump LblServiceStatus").find("text=-"), std::string::npos);
    EXPECT_EQ(GatewaySends({"--stopped"}), 0);
    ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus", 2));
    const std::string status = Last(monitor.WindowLog(), "dump LblServiceStatus");
    EXPECT_TRUE(std::regex_search(
        status,
        std::regex(R"(text=Stopped at [1-9][0-9]?-\S+-[0-9]{4} \([0-2][0-9]:[0-5][0-9]\)$)")))
        << status;
}

TEST_F(PelroamProgram, ConfigWaitsForTheConsoleMinimised) {
    folder.Put(TestBuildDir() / "monitor_console_stand_in", "wdfw.exe");
    StagedService gateway("wdgateway", {"--log", GatewayLog()});
    ASSERT_TRUE(gateway.Ready());
    MonitorProcess monitor(folder.path(),
                           {"wait TOrvelRemoteServer", "pause 300", "click BtnConfig", "pause 200",
                            "dump VewStatus", "dump TOrvelRemoteServer"});
    ASSERT_TRUE(monitor.WaitForLog("state TOrvelRemoteServer minimized=1"));
    for (int i = 0; i < 500 && !fs::exists(folder / "console.started"); ++i)
        usleep(10000);
    ASSERT_TRUE(fs::exists(folder / "console.started"));
    // While the console runs the monitor handles nothing: a post waits, a synchronous
    // send gives up without hanging the sender.
    EXPECT_EQ(GatewaySends({"--send", "131=5"}), 0);
    EXPECT_EQ(GatewaySends({"--send", "121=8", "--sync", "--timeout", "200"}), 2);
    EXPECT_EQ(Count(monitor.WindowLog(), "dump VewStatus"), 0);
    WriteFile(folder / "console.go", "");
    ASSERT_TRUE(monitor.WaitForLog("dump TOrvelRemoteServer"));
    const Lines log = monitor.WindowLog();
    EXPECT_EQ(Row(log, 3), "dump VewStatus row=3\tJava\t0\t5\t-5\t0\t0");
    EXPECT_NE(Last(log, "dump TOrvelRemoteServer").find("minimized=0"), std::string::npos);
}

TEST_F(PelroamProgram, HelpOpensTheConsolesHelpFile) {
    MonitorProcess monitor(folder.path(),
                           {"wait TOrvelRemoteServer", "click BitBtn1", "dump TOrvelRemoteServer"});
    ASSERT_TRUE(monitor.WaitForLog("dump TOrvelRemoteServer"));
    const Lines help = monitor.HelpLog();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_NE(help[0].find("\\wdfw.hlp\t0"), std::string::npos) << help[0];
}

TEST_F(PelroamProgram, ASecondMonitorEndsAtOnce) {
    StagedService gateway("wdgateway", {"--log", GatewayLog()});
    ASSERT_TRUE(gateway.Ready());
    MonitorProcess first(folder.path(), {"wait TOrvelRemoteServer", "pause 200",
                                         "dump TOrvelRemoteServer", "pause 600", "dump VewStatus"});
    ASSERT_TRUE(first.WaitForLog("dump TOrvelRemoteServer"));
    ProductCopy other;
    MonitorProcess second(other.path(), {"wait TOrvelRemoteServer"});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(second.WindowLog().empty());
    EXPECT_EQ(GatewaySends({"--send", "100=4"}), 0);
    ASSERT_TRUE(first.WaitForLog("dump VewStatus"));
    EXPECT_EQ(Row(first.WindowLog(), 0), "dump VewStatus row=0\tFTP\t4\t0\t4\t0\t0");
}

// A per-user folder that others may enter is refused: the monitor ends at once, as
// a second monitor does, but says why.
TEST_F(PelroamProgram, AMonitorThatCannotTakeItsLockSaysWhy) {
    TempDir runtime, out;
    const fs::path shared = runtime / "wardmere";
    fs::create_directory(shared);
    chmod(shared.c_str(), 0755);
    const int code = RunProgram(
        {(folder / "Pelroam.exe").string()},
        {.outFile = out / "out",
         .errFile = out / "err",
         .env = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}},
         .timeLimitSeconds = 20});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(out / "err"), "Pelroam.exe: not started: " + shared.string() +
                                         " may be entered by other users (mode 0755)\n");
}

TEST_F(PelroamProgram, TheReceiversDialogWritesServerThenReceivers) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        ProductCopy own;
        const std::string old = "[AlertMail]\r\nSmtpServer=old.example\r\nMailTo=a@x.example\r\n";
        own.Write("PELROAM.CFG", old);
        if (readOnly)
            chmod((own / "PELROAM.CFG").c_str(), 0444);
        MonitorProcess monitor(own.path(),
                               {"wait TOrvelRemoteServer", "click BtnAlert", "wait TFrmAlert",
                                "text EdtServer smtp.example", "text EdtReceiver b@y.example",
                                "click BtnAdd", "click BtnOK", "wait TOrvelRemoteServer",
                                "pause 100", "dump LblServiceStatus"},
                               ScriptedLibrary(own, "done=0"));
        ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus"));
        const Lines boxes = monitor.DialogLog();
        if (readOnly) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].rfind("error\t", 0), 0u) << boxes[0];
            EXPECT_NE(boxes[0].find("\\PELROAM.CFG"), std::string::npos) << boxes[0];
            EXPECT_EQ(ReadFile(own / "PELROAM.CFG"), old);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(
                ReadFile(own / "PELROAM.CFG"),
                "[AlertMail]\r\nSmtpServer=smtp.example\r\nMailTo=a@x.example,b@y.example\r\n");
        }
        // The values hold in memory either way.
        EXPECT_EQ(GatewaySends({"--send", "103=1"}), 0);
        const Lines mails = Mails(own);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_NE(mails[0].find("server=\"smtp.example\""), std::string::npos) << mails[0];
        EXPECT_NE(mails[0].find("receivers=\"a@x.example,b@y.example\""), std::string::npos)
            << mails[0];
    }
}

TEST_F(PelroamProgram, TheJavaRowOpensTheReportOfClassFilesOnly) {
    const std::string report = GenerateReport({.seed = 11, .rows = 60});
    folder.Write("wdfw.rep", report);
    int classRows = 0;
    for (const std::string& line : ReadLines(folder / "wdfw.rep"))
        classRows += line.find(".class") != std::string::npos;
    ASSERT_GT(classRows, 0);
    MonitorProcess monitor(folder.path(),
                           {"wait TOrvelRemoteServer", "dblclick VewStatus 3", "wait TReportFrm",
                            "dump ReportVew", "dump LineCountLbl", "dump TReportFrm", "close",
                            "wait TOrvelRemoteServer", "dump VewStatus"});
    ASSERT_TRUE(monitor.WaitForLog("dump VewStatus")) << Joined(monitor.WindowLog());
    const Lines log = monitor.WindowLog();
    int rows = 0;
    for (const std::string& line : log)
        if (line.rfind("dump ReportVew row=", 0) == 0) {
            ++rows;
            EXPECT_NE(line.find(".class"), std::string::npos) << line;
        }
    EXPECT_EQ(rows, classRows);
    EXPECT_NE(Last(log, "dump LineCountLbl").find("text=" + std::to_string(classRows) + " Lines"),
              std::string::npos);
    EXPECT_NE(Last(log, "dump TReportFrm").find("title=OVP Gateway ("), std::string::npos);
    EXPECT_NE(Last(log, "dump ReportVew header").find("Protocol:"), std::string::npos);
}

TEST_F(PelroamProgram, AReportAboveTheLimitAsksBeforeItIsCut) {
    folder.Write("wdfw.rep", GenerateReport({.bytes = 200001, .seed = 12}));
    WriteFile(folder / "answers.txt", "2\n"); // No: truncated without a backup
    MonitorProcess monitor(folder.path(),
                           {"wait TOrvelRemoteServer", "click BtnReport", "wait TReportFrm",
                            "dump LineCountLbl", "close", "wait TOrvelRemoteServer",
                            "dump LblServiceStatus"},
                           {{"WD_DIALOG_SCRIPT", (folder / "answers.txt").string()}});
    ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus"));
    const Lines boxes = monitor.DialogLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\tFile Size is Too Big ! (200001 bytes)\\nChoose 'Yes' to truncate "
                            "the file to 100000 bytes,\\nand backup to 'wdfw."),
              std::string::npos)
        << boxes[0];
    EXPECT_LE(fs::file_size(folder / "wdfw.rep"), 100100u);
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("..rep"), std::string::npos)
            << "a backup: " << entry.path();
}

// A gateway that holds the report open and appends to it, as a process of its own: it
// opens the file for appending, says "ready", and once the go file is there appends one
// record and ends.
constexpr const char* kAppendingGateway = R"(
import os, sys, time
report, go, record = sys.argv[1:4]
fd = os.open(report, os.O_WRONLY | os.O_APPEND)
print("ready", flush=True)
for _ in range(2000):
    if os.path.exists(go):
        os.write(fd, record.encode())
        sys.exit(0)
    time.sleep(0.01)
sys.exit(3)
)";

// What the gateway writes after a delete is in the report, not in a file that no name
// leads to any more.
TEST_F(PelroamProgram, TheGatewaysRecordsAfterADeleteAreInTheReport) {
    const std::string header = std::string(kReportCaptions) + "\r\n";
    folder.Write("wdfw.rep", GenerateReport({.seed = 13, .rows = 20}));
    const std::string record = "1999-03-10;10:00:00;FTP;127.0.0.1;late.exe;Bar;Deleted\r\n";
    StagedService gateway("/usr/bin/python3",
                          {"-c", kAppendingGateway, (folder / "wdfw.rep").string(),
                           (folder / "go").string(), record});
    ASSERT_TRUE(gateway.Ready());
    WriteFile(folder / "answers.txt", "1\n"); // Yes: delete
    MonitorProcess monitor(folder.path(),
                           {"wait TOrvelRemoteServer", "click BtnReport", "wait TReportFrm",
                            "click DeleteBtn", "dump LineCountLbl", "close",
                            "wait TOrvelRemoteServer", "dump LblServiceStatus"},
                           {{"WD_DIALOG_SCRIPT", (folder / "answers.txt").string()}});
    ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus")) << Joined(monitor.WindowLog());
    EXPECT_NE(Last(monitor.WindowLog(), "dump LineCountLbl").find("text=0 Lines"),
              std::string::npos);
    EXPECT_EQ(ReadFile(folder / "wdfw.rep"), header);
    WriteFile(folder / "go", "");
    EXPECT_EQ(gateway.Wait(), 0);
    EXPECT_EQ(ReadFile(folder / "wdfw.rep"), header + record);
}

// A gateway that writes one record in two writes under its lock, as a process of its
// own: it takes the lock, writes the first part and says "ready"; once the go file is
// there it writes the rest, lets the lock go and makes the written file.
constexpr const char* kLockingGateway = R"(
import fcntl, os, sys, time
report, go, written, first, rest = sys.argv[1:6]
fd = os.open(report, os.O_WRONLY | os.O_APPEND)
fcntl.flock(fd, fcntl.LOCK_EX)
os.write(fd, first.encode())
print("ready", flush=True)
for _ in range(2000):
    if os.path.exists(go):
        os.write(fd, rest.encode())
        fcntl.flock(fd, fcntl.LOCK_UN)
        open(written, "w").close()
        sys.exit(0)
    time.sleep(0.01)
sys.exit(3)
)";

// The window reads the report while the gateway is in the middle of a record. The part
// read is shown as a row, but Save and Delete leave the record to the gateway: it is in
// the report once, whole, after what they write.
TEST_F(PelroamProgram, ARecordTheGatewayIsWritingStaysWholeThroughSaveAndDelete) {
    const std::string report = GenerateReport({.seed = 16, .rows = 20});
    const std::string first = "1999-03-10;10:00:00",
                      rest = ";FTP;127.0.0.1;new.exe;Bar;Deleted\r\n";
    const std::string header = report.substr(0, report.find("\r\n") + 2);
    const std::string separator =
        report.substr(header.size(), report.find("\r\n", header.size()) + 2 - header.size());
    const struct {
        const char* button;
        std::string lines; // shown after it
        std::string after;
    } cases[] = {
        {"SaveBtn", "21", report + first + rest},
        {"DeleteBtn", "1", header + separator + first + rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ProductCopy own;
        own.Write("wdfw.rep", report);
        own.Write("answers.txt", "1\n"); // Yes
        StagedService gateway("/usr/bin/python3",
                              {"-c", kLockingGateway, (own / "wdfw.rep").string(),
                               (own / "go").string(), (own / "written").string(), first, rest});
        ASSERT_TRUE(gateway.Ready());
        MonitorProcess monitor(own.path(),
                               {"wait TOrvelRemoteServer", "click BtnReport", "wait TReportFrm",
                                "dump LineCountLbl", "waitfile " + (own / "written").string(),
                                std::string("click ") + c.button, "dump LineCountLbl", "close",
                                "wait TOrvelRemoteServer", "dump LblServiceStatus"},
                               {{"WD_DIALOG_SCRIPT", (own / "answers.txt").string()}});
        ASSERT_TRUE(monitor.WaitForLog("dump LineCountLbl")) << Joined(monitor.WindowLog());
        WriteFile(own / "go", "");
        ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus")) << Joined(monitor.WindowLog());
        EXPECT_EQ(gateway.Wait(), 0);
        const Lines log = monitor.WindowLog();
        // Read in the middle of the record: its first part is the 21st row.
        EXPECT_NE(Last(log, "dump LineCountLbl").find("text=" + c.lines + " Lines"),
                  std::string::npos)
            << Joined(log);
        EXPECT_EQ(Count(log, "text=21 Lines"), c.lines == "21" ? 2 : 1) << Joined(log);
        EXPECT_EQ(monitor.DialogLog().size(), 1u) << Joined(monitor.DialogLog()); // the question
        EXPECT_EQ(ReadFile(own / "wdfw.rep"), c.after);
    }
}

// A rewrite of the report killed in the middle left its copy of the report as it was:
// every opening of the report says where it is, until the copy is removed.
TEST_F(PelroamProgram, ARewriteCutShortIsToldWhenTheReportIsOpened) {
    const std::string report = GenerateReport({.seed = 17, .rows = 20});
    folder.Write("wdfw.rep", report);
    const fs::path kept = fs::path(std::getenv("XDG_DATA_HOME")) / "wardmere" / "kept";
    const auto copies = [&] {
        Lines names;
        if (fs::is_directory(kept))
            for (const auto& entry : fs::directory_iterator(kept))
                names.push_back(entry.path().filename().string());
        return names;
    };
    const Lines before = copies();
    ASSERT_EQ(RunProgram({(TestBuildDir() / "wdplat_probe").string(), "rewrite",
                          (folder / "wdfw.rep").string()}),
              128 + SIGXFSZ);
    Lines left = copies();
    for (const std::string& name : before)
        std::erase(left, name);
    ASSERT_EQ(left.size(), 1u);
    struct Remove {
        fs::path copy;
        ~Remove() { fs::remove(copy); }
    } remove{kept / left[0]};
    ASSERT_EQ(ReadFile(kept / left[0]), report);

    const Lines steps = {"wait TOrvelRemoteServer", "click BtnReport",      "wait TReportFrm",
                         "click ReloadFullBtn",     "dump LineCountLbl",    "close",
                         "wait TOrvelRemoteServer", "dump LblServiceStatus"};
    {
        MonitorProcess monitor(folder.path(), steps);
        ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus")) << Joined(monitor.WindowLog());
        const Lines boxes = monitor.DialogLog();
        ASSERT_EQ(boxes.size(), 1u) << Joined(boxes); // not again on a reload
        EXPECT_NE(boxes[0].find("A write of the report file did not finish:"), std::string::npos)
            << boxes[0];
        EXPECT_NE(boxes[0].find("\\kept\\" + left[0]), std::string::npos) << boxes[0];
        // The report is read after it, as it is.
        EXPECT_NE(Last(monitor.WindowLog(), "dump LineCountLbl").find("text=20 Lines"),
                  std::string::npos);
    }
    EXPECT_EQ(ReadFile(folder / "wdfw.rep"), report);
    EXPECT_EQ(ReadFile(kept / left[0]), report);
    fs::remove(kept / left[0]);
    MonitorProcess monitor(folder.path(), steps);
    ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus")) << Joined(monitor.WindowLog());
    EXPECT_TRUE(monitor.DialogLog().empty()) << Joined(monitor.DialogLog());
}

// The product folder is not the user's, the report is: a delete empties it and a
// truncation cuts it all the same.
TEST_F(PelroamProgram, AReportTheUserMayWriteIsWrittenInAFolderItMayNot) {
    const bool asOther = MayActAsOtherUser();
    const std::string header = std::string(kReportCaptions) + "\r\n";
    const struct {
        const char* what;
        std::string report;
        std::string answer;
        Lines steps; // in the report window
    } cases[] = {
        {"Delete", GenerateReport({.seed = 14, .rows = 20}), "1", {"click DeleteBtn"}},
        {"truncation without a backup", GenerateReport({.bytes = 300000, .seed = 15}), "2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductCopy own;
        own.Write("wdfw.rep", c.report);
        own.Write("answers.txt", c.answer + "\n");
        // Root lets "nobody" run the monitor in its folder; anyone else closes their own.
        if (asOther) {
            ASSERT_EQ(chown((own / "wdfw.rep").c_str(), kOtherUid, kOtherGid), 0);
        }
        chmod(own.path().c_str(), asOther ? 0755 : 0555);
        struct Reopen {
            const fs::path& folder;
            ~Reopen() { chmod(folder.c_str(), 0755); }
        } reopen{own.path()};
        if (!asOther && access(own.path().c_str(), W_OK) == 0)
            GTEST_SKIP() << "this user may write every folder and cannot act as another";
        Lines steps = {"wait TOrvelRemoteServer", "click BtnReport", "wait TReportFrm"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.insert(steps.end(), {"dump LineCountLbl", "close", "wait TOrvelRemoteServer",
                                   "dump LblServiceStatus"});
        MonitorProcess monitor(own.path(), steps,
                               {{"WD_DIALOG_SCRIPT", (own / "answers.txt").string()}},
                               asOther ? MonitorProcess::User::Other : MonitorProcess::User::Same);
        ASSERT_TRUE(monitor.WaitForLog("dump LblServiceStatus")) << Joined(monitor.WindowLog());
        const Lines boxes = monitor.DialogLog();
        ASSERT_EQ(boxes.size(), 1u) << Joined(boxes); // the question, and no error
        const std::string now = ReadFile(own / "wdfw.rep");
        if (c.steps.empty()) {
            EXPECT_EQ(now.rfind(header, 0), 0u);
            EXPECT_LE(now.size(), 100000u + header.size());
            EXPECT_EQ(now.substr(now.size() - 1000), c.report.substr(c.report.size() - 1000));
        } else {
            EXPECT_EQ(now, header);
        }
    }
}

} // namespace
} // namespace wd::test
