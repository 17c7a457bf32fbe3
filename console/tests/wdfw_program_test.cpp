// wdfw.exe itself, run headless from a product folder of its own: which windows each
// switch mode shows, the exit codes, the start-up password, and what the real-time
// protection window tells the protection service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "not_a_file.h"
#include "product_copy.h"
#include "rtpd_process.h"
#include "wd/console/config_file.h"
#include "wd/console/config_record.h"
#include "wd/console/password.h"
#include "wd/platform/drives.h"
#include "wdfw_folder.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
using wd::test::ReadLines;
using wd::test::Shown;
using wd::test::WdfwFolder;
using Lines = std::vector<std::string>;

// rfind at position 0 matches only at the start, so each line is checked as a prefix and not
// searched.
bool Has(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Switch values cannot hold "/": the program is given the Windows form of a path.
std::string WindowsPath(const fs::path& p) {
    return platform::ToWindowsPath(p.string());
}

// True when some engine log line starts with "scan function=0 ".
bool EngineInitialised(const WdfwFolder::Result& r) {
    return Has(r.engine, "scan function=0 ");
}
// The trailing space keeps this from also matching a line for function 10 or 11.
bool EngineReleased(const WdfwFolder::Result& r) {
    return Has(r.engine, "scan function=1 ");
}

// The record is taken by value so callers can pass a temporary from FreshConfig or WithPassword.
void StoreConfig(const fs::path& file, TConfigRecord record) {
    ASSERT_TRUE(WriteConfigFile(file.string(), record));
}

// Starts from FreshConfig and turns the start-up password on with the given text; a folder holding
// this record shows the password window before any other.
TConfigRecord WithPassword(const std::string& password) {
    TConfigRecord r = FreshConfig();
    r.PasswordRequired = 1;
    SetPasswordField(r.Password, password);
    return r;
}

// The two usual ways out of a run: the main window through its Exit label, the protection window
// through Cancel.
const Lines kLeaveByExit = {"wait TMainForm", "click lblExit"};
const Lines kLeaveOnline = {"wait TfrmOnline", "click btnCancel"};

TEST(WdfwProgram, EachModeShowsItsWindows) {
    // No service runs: the protection window says so. A file named by CONFIGFILE that
    // cannot be read is reported once at start.
    const std::string silent =
        "warning\tWarning\tThe real-time protection service does not answer.";
    const std::string unread = "error\tError\tC:\\OTHER.CFG - cannot be read";
    // shown lists the window class names logged with "show ", engine and released whether the
    // engine log saw its start and end calls, dialogs the expected beginnings of the box lines in
    // order.
    struct Case {
        const char* what;
        Lines args;
        Lines steps;
        Lines shown;
        bool engine;
        bool released;
        Lines dialogs; // beginnings of the boxes' log lines
    } cases[] = {
        // Exit ends the program at once: the engine goes with the process.
        {"no switch", {}, kLeaveByExit, {"TMainForm"}, true, false, {}},
        {"ONLINE", {"/ONLINE"}, kLeaveOnline, {"TfrmOnline"}, true, true, {silent}},
        {"CONFIG",
         {"/CONFIG"},
         {"wait TfrmTools", "click btnCancel"},
         {"TfrmTools"},
         true,
         true,
         {}},
        {"CONFIG with ONLINE",
         {"/CONFIG", "/ONLINE"},
         kLeaveOnline,
         {"TfrmOnline"},
         true,
         true,
         {silent}},
        {"CONFIGFILE alone",
         {"/CONFIGFILE=C:\\OTHER.CFG"},
         kLeaveByExit,
         {"TMainForm"},
         false,
         false,
         {unread}},
        {"CONFIGFILE with ONLINE",
         {"/CONFIGFILE=C:\\OTHER.CFG", "/ONLINE"},
         kLeaveOnline,
         {"TfrmOnline"},
         false,
         false,
         {unread, silent}},
        {"empty CONFIGFILE",
         {"/CONFIGFILE=", "/ONLINE"},
         kLeaveOnline,
         {"TfrmOnline"},
         true,
         true,
         {silent}},
        {"SET without a value", {"/SET", "/NOAVI"}, kLeaveByExit, {"TMainForm"}, true, false, {}},
    };
    // Each case gets a fresh folder so no configuration or log carries over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WdfwFolder folder;
        // A valid file: the options window then has nothing to report.
        StoreConfig(folder / "WARDMERE.Cfg", FreshConfig());
        const auto r = folder.Run(c.args, c.steps);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(Shown(r.windows), c.shown);
        // A "deadline" line would mean the windows were closed by the script's time limit and not
        // by its steps.
        EXPECT_FALSE(Has(r.windows, "deadline"));
        // The count is asserted first so the loop below never reads past the end of the log.
        ASSERT_EQ(r.dialogs.size(), c.dialogs.size());
        for (std::size_t i = 0; i < c.dialogs.size(); ++i)
            EXPECT_EQ(r.dialogs[i].rfind(c.dialogs[i], 0), 0u) << r.dialogs[i];
        // Under CONFIGFILE alone, or with ONLINE, the engine is never started; an empty CONFIGFILE
        // value starts it as usual.
        EXPECT_EQ(EngineInitialised(r), c.engine);
        EXPECT_EQ(EngineReleased(r), c.released);
    }
}

// Closing the main window, unlike clicking Exit in the first case, releases the engine before the
// program ends.
TEST(WdfwProgram, ClosingTheMainWindowReleasesTheEngine) {
    WdfwFolder folder;
    const auto r = folder.Run({"/NOAVI"}, {"wait TMainForm", "close"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(EngineReleased(r));
}

// The script only waits, so nothing closes the main window until the 300 ms deadline does; the run
// still ends with code 0 and logs a "deadline" line.
TEST(WdfwProgram, AScriptThatLeavesAWindowOpenEndsAtItsDeadline) {
    WdfwFolder folder;
    const auto r = folder.Run({"/NOAVI"}, {"wait TMainForm"}, {}, {{"WD_WINDOW_DEADLINE", "300"}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.windows, "deadline"));
}

// What stands in the place of a file the console reads at start is refused at once, as
// an unreadable file is, and left as it is: the main window comes up.
void StartsDespiteNotAFile(const std::string& name, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}) {
    // kNotAFile lists the kinds of object put in the file's place; each kind gets its own folder.
    for (const auto kind : wd::test::kNotAFile) {
        SCOPED_TRACE(name + " as a " + wd::test::NameOf(kind));
        WdfwFolder folder;
        // The copied file is removed first so the object can take its name.
        fs::remove(folder / name);
        wd::test::PutNotAFile(kind, folder / name);
        std::map<std::string, std::string> vars = env;
        // An empty value in env is filled with the object's path: {"WD_REGISTRY", ""} becomes the
        // path of registry.reg in this folder.
        for (auto& [var, value] : vars)
            if (value.empty())
                value = (folder / name).string();
        std::vector<std::string> all = args;
        // A switch ending in '=' gets the Windows form of the path, so "/CONFIGFILE=" becomes
        // "/CONFIGFILE=" followed by the path of OTHER.CFG.
        for (auto& a : all)
            if (a.ends_with('='))
                a += WindowsPath(folder / name);
        const auto start = std::chrono::steady_clock::now();
        const auto r = folder.Run(all, {"wait TMainForm", "close"}, {}, vars);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(Shown(r.windows), Lines{"TMainForm"});
        // Ten seconds bound the whole run, so a reader that waited on the object instead of
        // refusing it fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // The object must be left exactly as it was put there.
        EXPECT_TRUE(wd::test::StillNotAFile(kind, folder / name));
    }
}

TEST(WdfwReaders, ConfigurationFile) {
    StartsDespiteNotAFile("WARDMERE.Cfg", {"/NOAVI"});
}

TEST(WdfwReaders, ConfigFileSwitch) {
    StartsDespiteNotAFile("OTHER.CFG", {"/CONFIGFILE=", "/NOAVI"});
}

TEST(WdfwReaders, SharedSettings) {
    StartsDespiteNotAFile("GLOBAL.INI", {"/NOAVI"});
}

TEST(WdfwReaders, MessageTable) {
    StartsDespiteNotAFile("wdfw.MSG", {"/NOAVI"});
}

TEST(WdfwReaders, RegistryStore) {
    StartsDespiteNotAFile("registry.reg", {"/NOAVI"}, {{"WD_REGISTRY", ""}});
}

// Without a usable engine the program shows one error box, opens no window and ends with code 1.
TEST(WdfwProgram, WithoutTheEngineNoWindowOpens) {
    struct Case {
        const char* what;
        std::string fixture;
        bool removeLibrary;
        std::string message;
    } cases[] = {
        {"library missing", "", true, "Error while loading (TESSARON.DLL)"},
        {"tables refused", "init 2\n", false, "Tables error (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WdfwFolder folder;
        // Removing TESSARON.DLL leaves the program no engine library to load.
        if (c.removeLibrary)
            fs::remove(folder / "TESSARON.DLL");
        // The fixture text decides how the test engine answers; the 2 given here shows up in the
        // box's message.
        wd::test::WriteFile(folder / "engine.txt", c.fixture);
        const auto r = folder.Run({}, kLeaveByExit);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Shown(r.windows).empty());
        ASSERT_EQ(r.dialogs.size(), 1u);
        EXPECT_EQ(r.dialogs[0].rfind("error\t", 0), 0u) << r.dialogs[0];
        EXPECT_NE(r.dialogs[0].find(c.message), std::string::npos) << r.dialogs[0];
    }
}

// The product as it ships, with its own engine and tables, in a folder whose names hold a
// "\\": the console finds its libraries, tables and files in that folder, and writes
// nothing beside it.
TEST(WdfwProgram, StartsFromAProductFolderWithABackslashInItsName) {
    // The literal "b\\s/p\\r" is a folder b\s holding a folder p\r; the product goes into the
    // second, so listing b\s below shows whether anything was written beside it.
    const wd::test::ProductCopy product(wd::test::StageDir(), "b\\s/p\\r");
    // Script and logs live in a separate temporary folder so they do not count as files beside the
    // product.
    const wd::test::TempDir run;
    wd::test::WriteFile(run / "script.txt", "wait TMainForm\nclick lblExit\n");
    wd::test::WriteFile(run / "answers.txt", "");
    // RunProgram is called directly with only the window and dialog variables, so the program uses
    // the engine and tables shipped in the copy.
    const int code =
        wd::test::RunProgram({(product / "wdfw.exe").string(), "/NOAVI"},
                             {.outFile = {},
                              .errFile = {},
                              .env = {{"QT_QPA_PLATFORM", "offscreen"},
                                      {"WD_TIMER_SCALE", "0.01"},
                                      {"WD_WINDOW_SCRIPT", (run / "script.txt").string()},
                                      {"WD_WINDOW_LOG", (run / "windows.log").string()},
                                      {"WD_WINDOW_DEADLINE", "20000"},
                                      {"WD_DIALOG_SCRIPT", (run / "answers.txt").string()},
                                      {"WD_DIALOG_LOG", (run / "dialogs.log").string()}},
                              .workDir = run.path(),
                              .timeLimitSeconds = 60});
    EXPECT_EQ(code, 0);
    // No box at all: the program found its tables and had nothing to report.
    EXPECT_EQ(ReadLines(run / "dialogs.log"), Lines{})
        << "no box, \"Tables error (1)\" least of all";
    EXPECT_EQ(Shown(ReadLines(run / "windows.log")), Lines{"TMainForm"});
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(product.path().parent_path()))
        beside.push_back(e.path().filename().string());
    // b\s must hold p\r and nothing else.
    EXPECT_EQ(beside, Lines{"p\\r"});
}

TEST(WdfwProgram, TheStartUpPasswordComesAfterTheEngineAndBeforeTheClip) {
    WdfwFolder folder;
    folder.AddFromStage("OPEN.AVI");
    StoreConfig(folder / "WARDMERE.Cfg", WithPassword("SECRET"));
    // The password is typed in lower case against the stored SECRET, and the main window still
    // follows.
    const auto r = folder.Run({}, {"wait TfrmGetPass", "text ebxPass secret", "click btnOK",
                                   "wait TMainForm", "click lblExit"});
    EXPECT_EQ(r.exitCode, 0);
    const Lines shown = Shown(r.windows);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "TfrmGetPass");
    EXPECT_EQ(shown.back(), "TMainForm");
    EXPECT_TRUE(EngineInitialised(r));
    // The clip, when this machine can play it, ends before the main window shows.
    const auto clipHidden = std::find(r.windows.begin(), r.windows.end(), "hide TfrmAviOpen");
    const auto mainShown = std::find(r.windows.begin(), r.windows.end(), "show TMainForm");
    if (Has(r.windows, "show TfrmAviOpen")) {
        EXPECT_LT(clipHidden, mainShown);
    }
}

// Cancel, or two wrong entries, end the program with code 1; only the password window is shown and
// no engine release is logged.
TEST(WdfwProgram, ARefusedPasswordEndsWithCodeOne) {
    struct Case {
        const char* what;
        Lines steps;
        Lines answers;
    } cases[] = {
        {"cancelled", {"wait TfrmGetPass", "click btnCancel"}, {}},
        // Two wrong entries: Retry, then Abort.
        {"wrong twice",
         {"wait TfrmGetPass", "text ebxPass WRONG", "click btnOK", "wait TfrmGetPass",
          "text ebxPass WRONG", "click btnOK"},
         {"32", "16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WdfwFolder folder;
        StoreConfig(folder / "WARDMERE.Cfg", WithPassword("SECRET"));
        const auto r = folder.Run({}, c.steps, c.answers);
        EXPECT_EQ(r.exitCode, 1);
        // Every shown window must be the password window, whether it showed once or twice.
        for (const auto& w : Shown(r.windows))
            EXPECT_EQ(w, "TfrmGetPass");
        EXPECT_FALSE(EngineReleased(r));
    }
}

// A settings file of the user's choice cannot lift the password of the default file.
TEST(WdfwProgram, ConfigFileDoesNotBypassThePassword) {
    // The default file demands a password while OTHER.CFG does not; naming OTHER.CFG still brings
    // up the password window first, and Cancel there ends the run.
    WdfwFolder folder;
    StoreConfig(folder / "WARDMERE.Cfg", WithPassword("SECRET"));
    StoreConfig(folder / "OTHER.CFG", FreshConfig());
    const auto r = folder.Run({"/CONFIGFILE=" + WindowsPath(folder / "OTHER.CFG"), "/ONLINE"},
                              {"wait TfrmGetPass", "click btnCancel"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Shown(r.windows), Lines{"TfrmGetPass"});
}

TEST(WdfwProgram, TheClipIsSkippedBySetNoaviAndConfigFile) {
    // Each switch set keeps the clip from playing although OPEN.AVI is present, so only the main
    // window is logged.
    for (const Lines& args : {Lines{"/SET=1"}, Lines{"/NOAVI"}, Lines{"/CONFIGFILE=X.CFG"}}) {
        SCOPED_TRACE(args.front());
        WdfwFolder folder;
        folder.AddFromStage("OPEN.AVI");
        const auto r = folder.Run(args, kLeaveByExit);
        EXPECT_EQ(Shown(r.windows), Lines{"TMainForm"});
    }
}

TEST(WdfwProgram, MainWindowAcceleratorsAndPictures) {
    WdfwFolder folder;
    folder.AddFromStage("main.bmp");
    const fs::path shots = wd::test::ScreenshotDir();
    // Alt+P, Alt+T and Alt+X are the mnemonics of the three labels, and Escape returns from each
    // window to the main one.
    const auto r = folder.Run(
        {"/NOAVI"}, {"wait TMainForm", "grab " + (shots / "main_window.png").string(),
                     "dump imgMain", "dump lblOnline", "dump lblTools", "dump lblExit", "key Alt+P",
                     "wait TfrmOnline", "key Escape", "wait TMainForm", "key Alt+T",
                     "wait TfrmTools", "key Escape", "wait TMainForm", "key Alt+X"});
    EXPECT_EQ(r.exitCode, 0);
    // The main window shows three times: at start and after each of the two windows is left with
    // Escape.
    EXPECT_EQ(Shown(r.windows),
              (Lines{"TMainForm", "TfrmOnline", "TMainForm", "TfrmTools", "TMainForm"}));
    // A dump line gives the control's visibility, enablement, position and picture size; a label's
    // text marks its mnemonic letter with <u>.
    EXPECT_TRUE(Has(r.windows, "dump imgMain visible=1 enabled=1 at=0,0 picture=437x250"));
    EXPECT_TRUE(Has(r.windows, "dump lblOnline visible=1 enabled=1 at=130,110 picture=0x0 "
                               "text=<u>P</u>rotect System"));
    EXPECT_TRUE(Has(r.windows, "dump lblTools visible=1 enabled=1 at=130,165 picture=0x0 "
                               "text=<u>T</u>oolBox"));
    EXPECT_TRUE(Has(r.windows, "dump lblExit visible=1 enabled=1 at=296,212 picture=0x0 "
                               "text=E<u>x</u>it"));
}

TEST(WdfwProgram, AMainPictureFileReplacesTheBuiltInOne) {
    WdfwFolder folder;
    // A BMP of 2 x 1 pixels, 24 bits.
    std::string bmp = "BM";
    // u32 appends four bytes lowest first and u16 two, the byte order of a BMP file; eight pixel
    // bytes follow the header.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += char(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) { bmp += char(v), bmp += char(v >> 8); };
    u32(62), u32(0), u32(54), u32(40), u32(2), u32(1), u16(1), u16(24), u32(0), u32(8);
    u32(0), u32(0), u32(0), u32(0);
    bmp += std::string(8, '\x7f');
    // The file is written as main.bmp; the dump must then report its own size, 2x1, in place of
    // the built-in picture's 437x250.
    wd::test::WriteFile(folder / "main.bmp", bmp);
    const auto r = folder.Run({"/NOAVI"}, {"wait TMainForm", "dump imgMain", "click lblExit"});
    EXPECT_TRUE(Has(r.windows, "dump imgMain visible=1 enabled=1 at=0,0 picture=2x1"))
        << r.windows.size();
}

TEST(WdfwProgram, TheAboutGestureWantsTheRightButtonHeld) {
    WdfwFolder folder;
    // The second tick comes after 20 ms at this scale.
    const auto held = folder.Run({"/NOAVI"}, {"wait TMainForm", "rpress lblAbout", "pause 300",
                                              "rrelease lblAbout", "click lblExit"});
    // The box line holds kind, caption and text, tab separated, followed by a number.
    EXPECT_EQ(held.dialogs, Lines{"information\tInformation\tAbout!\t4"});
    const auto left =
        folder.Run({"/NOAVI"}, {"wait TMainForm", "click lblAbout", "pause 100", "click lblExit"});
    EXPECT_TRUE(left.dialogs.empty());
}

TEST(WdfwProgram, TheHandCursorStaysUntilTheMouseIsOverThePicture) {
    WdfwFolder folder;
    const auto r =
        folder.Run({"/NOAVI"}, {"wait TMainForm", "cursor", "move lblTools", "cursor", "key Alt+P",
                                "wait TfrmOnline", "cursor", "key Escape", "wait TMainForm",
                                "move imgMain 20 230", "cursor", "click lblExit"});
    // Only the "cursor " lines are kept, one for each "cursor" step.
    Lines cursors;
    for (const auto& l : r.windows)
        if (l.rfind("cursor ", 0) == 0)
            cursors.push_back(l);
    // The hand appears once the mouse is on the Tools label, is still there in the protection
    // window and after it closes, and goes only when the mouse moves onto the picture at 20,230.
    EXPECT_EQ(cursors, (Lines{"cursor default", "cursor hand", "cursor hand", "cursor default"}));
}

TEST(WdfwProgram, ShowBitmapsOffHidesTheExtensionPicture) {
    struct Case {
        const char* setting;
        const char* image;
        const char* label;
    } cases[] = {
        {"ON", "dump imgExt visible=1", "dump lblExt visible=1 enabled=1 at=80,"},
        {"off", "dump imgExt visible=0", "dump lblExt visible=1 enabled=1 at=8,"},
    };
    // The ShowBitmaps value in the Interface section decides: with "off" the picture is hidden and
    // the label starts at x 8 instead of 80.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        WdfwFolder folder;
        wd::test::WriteFile(folder / "GLOBAL.INI",
                            std::string("[Interface]\nShowBitmaps=") + c.setting + "\n");
        const auto r = folder.Run(
            {"/ONLINE"}, {"wait TfrmOnline", "dump imgExt", "dump lblExt", "click btnCancel"});
        EXPECT_TRUE(Has(r.windows, c.image));
        EXPECT_TRUE(Has(r.windows, c.label));
    }
}

// The second image gives the first state of the reactions and the mail boxes; the
// configuration file, when valid, replaces it at each opening.
TEST(WdfwProgram, TheSecondImageIsReadOnceAtCreation) {
    // WARDMERE.Rcm holds the second image; with no WARDMERE.Cfg in the folder the boxes show its
    // mail and reaction states.
    WdfwFolder folder;
    TConfigRecord second = FreshConfig();
    second.MailFlags = kMailDeleteAttachment;
    second.ReactionFlags = 2;
    StoreConfig(folder / "WARDMERE.Rcm", second);
    const std::string stored = wd::test::ReadFile(folder / "WARDMERE.Rcm");
    const auto r = folder.Run(
        {"/ONLINE"}, {"wait TfrmOnline", "dump cbxDelAtt", "dump cbxReturn", "click btnCancel"});
    // checked=1 on both boxes comes from MailFlags and ReactionFlags set in WARDMERE.Rcm.
    EXPECT_TRUE(Has(r.windows, "dump cbxDelAtt visible=0 enabled=1 at=16,60 checked=1"));
    EXPECT_TRUE(Has(r.windows, "dump cbxReturn visible=0 enabled=1 at=8,24 checked=1"));
    EXPECT_EQ(wd::test::ReadFile(folder / "WARDMERE.Rcm"), stored)
        << "the second image is only read";
    // Cancel writes nothing, so no WARDMERE.Cfg is made.
    EXPECT_FALSE(fs::exists(folder / "WARDMERE.Cfg"));
}

// Apply and OK save, then tell the running service: reload, then the switch when it was
// pressed.
TEST(WdfwProgram, TheServiceHearsApplyAndOkInOrder) {
    WdfwFolder folder;
    const fs::path journal = folder / "journal";
    // The service gets the WARDMERE.Cfg the console writes and a journal in which it records each
    // command it receives.
    wd::test::RtpdProcess service(
        {"--config", (folder / "WARDMERE.Cfg").string(), "--journal", journal.string()});
    ASSERT_TRUE(service.Ready());
    const fs::path shots = wd::test::ScreenshotDir();
    const auto r = folder.Run(
        {"/ONLINE"},
        {"wait TfrmOnline", "grab " + (shots / "online_general.png").string(),
         "page PageControl1 1", "check cbxAddMsg 1", "grab " + (shots / "online_mail.png").string(),
         "click btnApply", "wait TfrmOnline", "click btnShulter", "wait TfrmOnline",
         "page PageControl1 2", "choose cobEvent 1", "focus cbxReturn", "check cbxReturn 1",
         "grab " + (shots / "online_reaction.png").string(), "key Return"},
        {"1", "1"});
    // The service is stopped before its journal is read.
    service.Stop();
    EXPECT_EQ(r.exitCode, 0);
    // Apply asked first; the switch asked before turning the protection off.
    ASSERT_EQ(r.dialogs.size(), 2u);
    // The first box is Apply's question, the second the switch's.
    EXPECT_NE(r.dialogs[0].find("Save these settings"), std::string::npos);
    EXPECT_NE(r.dialogs[1].find("Switch the real-time protection off?"), std::string::npos);
    Lines commands;
    for (const auto& l : ReadLines(journal))
        if (l.rfind("command ", 0) == 0)
            commands.push_back(l.substr(0, 9));
    // Apply sent no switch: it had not been pressed.
    EXPECT_EQ(commands, (Lines{"command 1", "command 4", "command 4", "command 3"}));
    TConfigRecord saved{};
    ASSERT_TRUE(ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved));
    // The mail box ticked on page 1 reached the file through Apply.
    EXPECT_EQ(uint16_t(saved.MailFlags), kMailAddMessage);
    // OK pressed with Enter on the box that still had the focus: its state is saved.
    EXPECT_EQ(uint16_t(saved.ReactionFlags), 4);
}

// The service started without --config finds the file the console writes by the
// console's own rule.
TEST(WdfwProgram, TheServiceReadsTheFileTheSharedSettingsName) {
    WdfwFolder folder;
    // The service binary is copied in and started from folder/wdrtpd without --config.
    folder.AddFromStage("wdrtpd");
    // CfgFN names MY.CFG as the configuration file, so the console saves there and not to
    // WARDMERE.Cfg.
    wd::test::WriteFile(folder / "GLOBAL.INI", "[Files]\nCfgFN=MY.CFG\n");
    const fs::path journal = folder / "journal";
    wd::test::RtpdProcess service({"--journal", journal.string()}, folder / "wdrtpd");
    ASSERT_TRUE(service.Ready());
    const auto r = folder.Run({"/ONLINE"}, {"wait TfrmOnline", "page PageControl1 1",
                                            "check cbxAddMsg 1", "click btnOK"});
    service.Stop();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(fs::exists(folder / "WARDMERE.Cfg"));
    TConfigRecord saved{};
    ASSERT_TRUE(ReadConfigFile((folder / "MY.CFG").string(), saved));
    EXPECT_EQ(uint16_t(saved.MailFlags), kMailAddMessage);
    const Lines lines = ReadLines(journal);
    ASSERT_FALSE(lines.empty());
    // At its start the service found no MY.CFG yet.
    EXPECT_EQ(lines.front(), "start reload missing; keeping none");
    const auto reload = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("command 4 reload ok ", 0) == 0;
    });
    ASSERT_NE(reload, lines.end());
    // The reload after OK must carry the mail flags just saved.
    EXPECT_NE(reload->find(" mail=" + std::to_string(kMailAddMessage) + " "), std::string::npos)
        << *reload;
}

// Settings read from a file of the user's choice are saved to the default file.
TEST(WdfwProgram, ConfigFileReadsOneFileAndSavesTheDefaultOne) {
    // A value with a blank arrives as typed.
    for (const char* name : {"OTHER.CFG", "sp ace/x.cfg"}) {
        // "sp ace/x.cfg" puts the file in a subfolder whose name has a blank; for OTHER.CFG the
        // parent is the folder itself.
        SCOPED_TRACE(name);
        WdfwFolder folder;
        TConfigRecord other = FreshConfig();
        other.MailFlags = kMailAddMessage;
        fs::create_directories((folder / name).parent_path());
        StoreConfig(folder / name, other);
        const auto before = ReadLines(folder / name);
        const auto r = folder.Run({"/CONFIGFILE=" + WindowsPath(folder / name), "/ONLINE"},
                                  {"wait TfrmOnline", "dump cbxAddMsg", "click btnOK"});
        EXPECT_EQ(r.exitCode, 0);
        // Under CONFIGFILE the engine is never started.
        EXPECT_FALSE(EngineInitialised(r));
        // The box shows the flag read from the chosen file.
        EXPECT_TRUE(Has(r.windows, "dump cbxAddMsg visible=0 enabled=1 at=16,40 checked=1"));
        TConfigRecord saved{};
        ASSERT_TRUE(ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved));
        EXPECT_EQ(uint16_t(saved.MailFlags), kMailAddMessage);
        // The chosen file is only read: its lines are the same as before the run.
        EXPECT_EQ(ReadLines(folder / name), before);
    }
}

// A file named by CONFIGFILE that cannot be read is reported by its name, and the window
// starts from the settings in use: OK without a change writes back what was there.
TEST(WdfwProgram, AChosenFileThatCannotBeReadKeepsTheSettingsInUse) {
    struct Case {
        const char* what;
        std::optional<std::string> content; // none: no such file
    } cases[] = {{"missing", std::nullopt}, {"not a configuration file", "broken"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WdfwFolder folder;
        // The record in use sets a password, extensions, reactions, backup, log and report fields,
        // so any of them lost on the way back would change the file's bytes.
        TConfigRecord inUse = WithPassword("SECRET");
        SetRtExtensions(inUse, {"DOC", "XL?"});
        inUse.ReactionFlags = 2 | 32;
        inUse.BackupInfected = 1;
        SetFieldText(inUse.BackupFolder, "C:\\KEEP");
        SetFieldText(inUse.LogFile, WindowsPath(folder / "KEEP.LOG"));
        inUse.ReportMode = 2;
        // 5 * 1024 = 5120.
        inUse.ReportLimit = 5 * 1024;
        StoreConfig(folder / "WARDMERE.Cfg", inUse);
        const std::string before = wd::test::ReadFile(folder / "WARDMERE.Cfg");
        const fs::path chosen = folder / "CHOSEN.CFG";
        if (c.content)
            wd::test::WriteFile(chosen, *c.content);
        // Under CONFIG the password of the default file is asked before the tools window opens.
        const auto r = folder.Run({"/CONFIGFILE=" + WindowsPath(chosen), "/CONFIG"},
                                  {"wait TfrmGetPass", "text ebxPass secret", "click btnOK",
                                   "wait TfrmTools", "click btnOK"});
        EXPECT_EQ(r.exitCode, 0);
        // The single box names the chosen file in its Windows form and ends with a number.
        EXPECT_EQ(r.dialogs, Lines{"error\tError\t" + WindowsPath(chosen) + " - " +
                                   "cannot be read or is no configuration file. The settings of "
                                   "the configuration file in use are shown instead.\t4"});
        // Compared byte for byte with the file as written before the run.
        EXPECT_TRUE(wd::test::ReadFile(folder / "WARDMERE.Cfg") == before)
            << "an unchanged OK writes back what was there";
    }
}

// A name with a wildcard, or with characters the code page lacks (they arrive as "?"), is
// no backup folder: not taken for a folder of another name that matches it, not created,
// not saved.
TEST(WdfwProgram, AWildcardIsNeverTakenForTheBackupFolder) {
    struct Case {
        const char* typed;
        const char* present; // a folder the name matches as a pattern
    } cases[] = {
        {"C:\\??????", "ABCDEF"},
        {"C:\\N*", "NEWBACKUP"},
        {"C:\\Резерв", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        WdfwFolder folder;
        // The folder "c" in the product folder becomes drive C through drives.ini, passed in
        // WD_DRIVES.
        const fs::path drive = folder / "c";
        fs::create_directories(drive);
        if (c.present)
            fs::create_directories(drive / c.present);
        wd::test::WriteFile(folder / "drives.ini",
                            "[C:]\nFolder=" + drive.string() + "\nType=fixed\n");
        // The warning that no service answers, then Yes to any question.
        const auto r = folder.Run({"/ONLINE"},
                                  {"wait TfrmOnline", "page PageControl1 2", "check cbxBackup 1",
                                   std::string("text ebxBackupDir ") + c.typed, "click btnOK",
                                   "wait TfrmOnline", "dump cbxBackup", "click btnCancel"},
                                  {"4", "1"}, {{"WD_DRIVES", (folder / "drives.ini").string()}});
        EXPECT_EQ(r.exitCode, 0);
        // The name is refused as it is; nothing asks to create it.
        EXPECT_EQ(std::count_if(r.dialogs.begin(), r.dialogs.end(),
                                [&](const std::string& d) {
                                    return d.rfind("error\tError\t", 0) == 0 &&
                                           d.find(" - cannot be a folder name") !=
                                               std::string::npos;
                                }),
                  1)
            << testing::PrintToString(r.dialogs);
        // No question about creating the folder is asked.
        EXPECT_FALSE(std::any_of(r.dialogs.begin(), r.dialogs.end(), [](const std::string& d) {
            return d.find("does not exist") != std::string::npos;
        }));
        // The window stayed open with the backup switched off; nothing was saved or made.
        EXPECT_TRUE(Has(r.windows, "dump cbxBackup visible=1 enabled=1 at=16,128 checked=0"));
        // The window is left with Cancel after the refusal, so nothing is saved.
        EXPECT_FALSE(fs::exists(folder / "WARDMERE.Cfg"));
        std::size_t folders = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(drive))
            ++folders;
        // Only the folder made beforehand, if any, exists on drive C.
        EXPECT_EQ(folders, c.present ? 1u : 0u);
    }
}

TEST(WdfwProgram, MoreWatchedExtensionsWarnOnceAndAreSaved) {
    WdfwFolder folder;
    const auto r =
        folder.Run({"/ONLINE"}, {"wait TfrmOnline", "click btnExt", "wait TfrmExt",
                                 "text ebxExt doc", "click btnAdd", "text ebxExt xl*",
                                 "click btnAdd", "click btnOK", "wait TfrmOnline", "click btnOK"});
    EXPECT_EQ(r.exitCode, 0);
    // After the warning that no service answers.
    ASSERT_EQ(r.dialogs.size(), 2u);
    // Only one box follows the warning that no service answers, an information box.
    EXPECT_EQ(r.dialogs[1].rfind("information\t", 0), 0u) << r.dialogs[1];
    TConfigRecord saved{};
    ASSERT_TRUE(ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved));
    // Entries are saved in upper case with * turned into ?: "doc" as DOC, "xl*" as XL?.
    EXPECT_EQ(RtExtensionList(saved), (Lines{"DOC", "XL?"}));
}

} // namespace
} // namespace wd::console
