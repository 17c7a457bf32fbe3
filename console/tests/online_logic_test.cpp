// The real-time protection window's rules, driven without the window.
#include <gtest/gtest.h>

#include <filesystem>

#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/strings.h"
#include "wd/console/config_file.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/console/online_logic.h"
#include "wd/platform/dialog.h"
#include "wd/platform/drives.h"
#include "wd/platform/files.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
using wd::test::ScriptedBoxes;
using Shulter = OnlineControls::Shulter;
constexpr uint32_t kYes = platform::DIALOG_YES;
constexpr uint32_t kNo = platform::DIALOG_NO;

// Each test gets a fresh global ConfigRecord and a temporary folder for the configuration file.
// The service, extension editor and folder browser are lambdas that record what the window asks of
// them, so no real service or dialog is involved.
class OnlineLogicTest : public ::testing::Test {
protected:
    // ConfigRecord, ConfigReadName, ConfigWriteName and LastIoError are globals shared by every
    // test, so each one is reset here to keep one test's record or error out of the next.
    void SetUp() override {
        ConfigRecord = FreshConfig();
        // Reading and writing name the same file, so a record written with Store is what the next
        // FormActivate or import loads. Until a test stores one, the file does not exist.
        ConfigReadName = ConfigWriteName = (dir / "WARDMERE.Cfg").string();
        LastIoError = 0;
    }

    // Every call is logged in commands. A state query logs 1 and a command logs its own code, so
    // {1, 4, 2} reads as one query followed by commands 4 and 2. In these tests, 4 follows every
    // save, 2 follows a switch to on and 3 follows a switch to off.
    OnlineServices Services() {
        OnlineServices s;
        s.serviceState = [this] {
            commands.push_back(1);
            return serviceState;
        };
        s.serviceCommand = [this](int32_t c) {
            commands.push_back(c);
            return serviceTakes;
        };
        // The edit always succeeds and replaces the record's extensions with whatever the test put
        // in extensionsAfterEdit.
        s.editExtensions = [this](TConfigRecord& r) {
            SetRtExtensions(r, extensionsAfterEdit);
            return true;
        };
        // Each browse is logged as "title|start". An empty browseAnswer plays a cancelled browse:
        // it returns false and leaves out untouched.
        s.browseFolder = [this](const std::string& title, const std::string& start,
                                std::string& out) {
            browsed.push_back(title + "|" + start);
            if (browseAnswer.empty())
                return false;
            out = browseAnswer;
            return true;
        };
        return s;
    }

    // A configuration file holding Record.
    void Store(TConfigRecord record) { ASSERT_TRUE(WriteConfigFile(ConfigWriteName, record)); }
    // EXPECT rather than ASSERT, so a failed read still returns the zeroed record and the calling
    // test carries on to its own checks.
    TConfigRecord Stored() {
        TConfigRecord r{};
        EXPECT_TRUE(ReadConfigFile(ConfigWriteName, r));
        return r;
    }

    wd::test::TempDir dir;
    // serviceState answers every state query and serviceTakes is what every command returns. Tests
    // change them between steps to play a service that turns off or stops answering.
    ServiceState serviceState = ServiceState::On;
    bool serviceTakes = true;
    std::vector<int32_t> commands;
    std::vector<std::string> extensionsAfterEdit;
    std::vector<std::string> browsed;
    std::string browseAnswer;
};

TEST_F(OnlineLogicTest, OpeningLoadsTheFileAndFollowsTheService) {
    TConfigRecord r = FreshConfig();
    r.ReactionFlags = 2 | 1 | 32;
    r.MailFlags = kMailDeleteAttachment | 0x100; // a bit the window does not know
    SetFieldText(r.BackupFolder, "C:\\SAVED");
    Store(r);
    serviceState = ServiceState::Off;
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.FormActivate();
    // FormCreate queries nothing, and FormActivate queries the service exactly once.
    EXPECT_EQ(commands, std::vector<int32_t>{1});
    // The service is off: so is the switch.
    EXPECT_EQ(logic.ProtectionOn, 0);
    EXPECT_EQ(logic.Controls.shulter, Shulter::Off);
    EXPECT_EQ(logic.Reaction, 2 | 1 | 32);
    EXPECT_EQ(logic.Controls.event, 0);
    EXPECT_TRUE(logic.Controls.returnFile);
    EXPECT_TRUE(logic.Controls.removeVirus);
    EXPECT_TRUE(logic.Controls.removeEnabled);
    EXPECT_TRUE(logic.Controls.backup);
    EXPECT_TRUE(logic.Controls.backupDirEnabled);
    EXPECT_EQ(logic.Controls.backupDir, "C:\\SAVED");
    EXPECT_TRUE(logic.Controls.delAtt);
    EXPECT_EQ(logic.Controls.mailPicture, 4);
    EXPECT_TRUE(logic.Controls.mailTimer);
}

// Each opening shows what the service answers; a query without an answer is no answer of
// off: the switch shows neither, and the user is told. A save sends the switch only when
// the user pressed it since the opening or the last save, and sends it once.
TEST_F(OnlineLogicTest, EachOpeningShowsTheServicesAnswerAndOnlyAPressedSwitchIsSent) {
    // The steps run in order on one window, so each opening follows the previous step's two saves.
    // The answers queue is built to match the boxes in that step: an OK for the "no answer"
    // warning, a Yes for VerifyShulter only when the press turns protection off, then one Yes for
    // each Apply.
    struct Step {
        const char* what;
        ServiceState answer;
        bool press; // the switch is pressed (switching off is confirmed) before Apply
        Shulter opened, pressed;
        std::vector<int32_t> commands; // the opening's query, then Apply's commands
    } steps[] = {
        {"off", ServiceState::Off, false, Shulter::Off, Shulter::Off, {1, 4}},
        {"on again", ServiceState::On, false, Shulter::On, Shulter::On, {1, 4}},
        {"no answer", ServiceState::NoAnswer, false, Shulter::Unknown, Shulter::Unknown, {1, 4}},
        // Pressed while it shows no state, the switch turns the protection on.
        {"no answer, pressed",
         ServiceState::NoAnswer,
         true,
         Shulter::Unknown,
         Shulter::On,
         {1, 4, 2}},
        {"on, pressed", ServiceState::On, true, Shulter::On, Shulter::Off, {1, 4, 3}},
        {"no answer after a switch to off",
         ServiceState::NoAnswer,
         false,
         Shulter::Unknown,
         Shulter::Unknown,
         {1, 4}},
        {"off, pressed", ServiceState::Off, true, Shulter::Off, Shulter::On, {1, 4, 2}},
    };
    OnlineLogic logic(Services());
    logic.FormCreate();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        serviceState = step.answer;
        commands.clear();
        const bool noAnswer = step.answer == ServiceState::NoAnswer;
        std::deque<uint32_t> answers;
        if (noAnswer)
            answers.push_back(platform::DIALOG_OK);
        if (step.press && step.opened == Shulter::On)
            answers.push_back(kYes); // "VerifyShulter"
        answers.push_back(kYes);     // "OK to Apply?", twice
        answers.push_back(kYes);
        ScriptedBoxes boxes(answers);
        logic.FormActivate();
        EXPECT_EQ(logic.Controls.shulter, step.opened);
        if (step.press)
            logic.btnShulterClick();
        EXPECT_EQ(logic.Controls.shulter, step.pressed);
        logic.btnApplyClick();
        // A pressed switch adds its command after the 4. For example, "on, pressed" opens On, the
        // press shows Off, and Apply logs {1, 4, 3}.
        EXPECT_EQ(commands, step.commands);
        // The press is sent once.
        commands.clear();
        logic.btnApplyClick();
        EXPECT_EQ(commands, std::vector<int32_t>{4});
        EXPECT_EQ(logic.Controls.shulter, step.pressed);
        // The warning is shown once, at the opening that got no answer. Neither Apply repeats it.
        std::size_t warnings = 0;
        for (const auto& box : boxes.shown)
            if (box.kind == platform::DIALOG_WARNING) {
                EXPECT_EQ(box.text, "Service no answer");
                ++warnings;
            }
        EXPECT_EQ(warnings, noAnswer ? 1u : 0u);
    }
}

// The service answered at the opening, then takes no command: a pressed switch is said to
// have failed, shows no state when the window is left without saving again, and is sent
// again by the next save.
TEST_F(OnlineLogicTest, ASwitchTheServiceDidNotTakeIsSaid) {
    // The service defaults to On and answers this opening, so the press asks VerifyShulter, and
    // command 3 then fails because serviceTakes is false.
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.FormActivate();
    serviceTakes = false;
    commands.clear();
    {
        ScriptedBoxes boxes({kYes, kYes}); // "VerifyShulter", "OK to Apply?"
        logic.btnShulterClick();
        logic.btnApplyClick();
        // The third box is the error for the command the service did not take: VerifyShulter, then
        // "OK to Apply?", then the error.
        ASSERT_EQ(boxes.shown.size(), 3u);
        EXPECT_EQ(boxes.shown[2].kind, platform::DIALOG_ERROR);
        EXPECT_EQ(boxes.shown[2].text, "Switch not taken");
    }
    // Command 4 is logged before the failed 3, and the switch still shows Off afterwards.
    EXPECT_EQ(commands, (std::vector<int32_t>{4, 3}));
    EXPECT_EQ(logic.Controls.shulter, Shulter::Off);
    serviceTakes = true;
    commands.clear();
    {
        ScriptedBoxes boxes;
        // With the service taking commands again, OK asks nothing yet sends 3 a second time,
        // because the failed press still counts as unsent.
        EXPECT_TRUE(logic.btnOKClick());
        EXPECT_TRUE(boxes.shown.empty());
    }
    EXPECT_EQ(commands, (std::vector<int32_t>{4, 3}));
    // Left with Cancel after a switch not taken: nobody knows what the service does.
    logic.FormActivate();
    serviceTakes = false;
    {
        ScriptedBoxes boxes({kYes, kYes}); // "VerifyShulter", "OK to Apply?"
        logic.btnShulterClick();
        logic.btnApplyClick();
        ASSERT_EQ(boxes.shown.size(), 3u);
        EXPECT_EQ(boxes.shown[2].text, "Switch not taken");
    }
    // Cancelling after a press the service refused leaves the switch showing neither On nor Off.
    logic.Cancel();
    EXPECT_EQ(logic.Controls.shulter, Shulter::Unknown);
}

// Cancel gives the switch back as well, and the next opening's OK sends no switch: it
// follows the service, or shows no state when the service does not answer.
TEST_F(OnlineLogicTest, CancelGivesTheSwitchBack) {
    // Each pass presses the switch off and cancels, then reopens with the service either On or
    // silent. Either way, OK must send only the opening's query and the 4.
    for (const ServiceState reopened : {ServiceState::On, ServiceState::NoAnswer}) {
        OnlineLogic logic(Services());
        logic.FormCreate();
        serviceState = ServiceState::On;
        logic.FormActivate();
        {
            ScriptedBoxes boxes({kYes});
            logic.btnShulterClick();
        }
        ASSERT_EQ(logic.ProtectionOn, 0);
        logic.Cancel();
        EXPECT_EQ(logic.ProtectionOn, 1);
        EXPECT_EQ(logic.Controls.shulter, Shulter::On);
        serviceState = reopened;
        commands.clear();
        ScriptedBoxes boxes;
        logic.FormActivate();
        EXPECT_EQ(logic.Controls.shulter,
                  reopened == ServiceState::On ? Shulter::On : Shulter::Unknown);
        ASSERT_TRUE(logic.btnOKClick());
        EXPECT_EQ(commands, (std::vector<int32_t>{1, 4}));
    }
}

// SetUp named a file no test has written, so the opening finds nothing to load. The Reaction set
// between FormCreate and FormActivate survives, the backup folder keeps its default, and its edit
// stays disabled because the backup box is unticked.
TEST_F(OnlineLogicTest, AMissingFileKeepsTheWindowsValues) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.Reaction = 8;
    logic.FormActivate();
    EXPECT_EQ(logic.Reaction, 8);
    EXPECT_EQ(logic.ProtectionOn, 1);
    EXPECT_EQ(logic.Controls.backupDir, "C:\\VIRUSES");
    EXPECT_FALSE(logic.Controls.backupDirEnabled);
}

// Only turning protection off from On asks a question, and answering No keeps it on. From Off, or
// from no state, one press turns it on silently.
TEST_F(OnlineLogicTest, TheSwitchAsksOnlyWhenItTurnsProtectionOff) {
    struct Case {
        ServiceState opened;
        std::deque<uint32_t> answers;
        Shulter after;
        std::size_t questions;
    } cases[] = {
        {ServiceState::On, {kNo}, Shulter::On, 1},
        {ServiceState::On, {kYes}, Shulter::Off, 1},
        {ServiceState::Off, {}, Shulter::On, 0},
        {ServiceState::NoAnswer, {}, Shulter::On, 0},
    };
    for (const Case& c : cases) {
        OnlineLogic logic(Services());
        logic.FormCreate();
        serviceState = c.opened;
        {
            // The DIALOG_OK answers the "no answer" warning when the opening gets no answer. The
            // boxes it opens are not counted as questions of the press.
            ScriptedBoxes opening({platform::DIALOG_OK});
            logic.FormActivate();
        }
        ScriptedBoxes boxes(c.answers);
        logic.btnShulterClick();
        EXPECT_EQ(logic.Controls.shulter, c.after);
        EXPECT_EQ(logic.ProtectionOn, c.after == Shulter::On ? 1 : 0);
        ASSERT_EQ(boxes.shown.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(boxes.shown[0].text, common::MsgText("VerifyShulter"));
        }
    }
}

TEST_F(OnlineLogicTest, EachCaseEditsItsOwnReturnBit) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.FormActivate();
    logic.Reaction = 1 | 16;
    // Bit 1 is set, yet lines other than 0 show the remove box unticked and disabled.
    for (int line = 1; line < kEventCount; ++line) {
        logic.cobEventChange(line);
        EXPECT_FALSE(logic.Controls.removeEnabled) << line;
        EXPECT_FALSE(logic.Controls.removeVirus) << line;
    }
    logic.cobEventChange(1);
    EXPECT_FALSE(logic.Controls.returnFile);
    logic.SetReturnFile(true);
    logic.cbxRemoveExit();
    // Bit 4 joins; remove and the other cases' bits stay.
    EXPECT_EQ(logic.Reaction, 1 | 4 | 16);
    logic.cobEventChange(3);
    EXPECT_TRUE(logic.Controls.returnFile);
    logic.SetReturnFile(false);
    logic.cbxRemoveExit();
    EXPECT_EQ(logic.Reaction, 1 | 4);
    logic.cobEventChange(0);
    EXPECT_TRUE(logic.Controls.removeEnabled);
    EXPECT_TRUE(logic.Controls.removeVirus);
    logic.SetRemoveVirus(false);
    logic.cbxRemoveExit();
    EXPECT_EQ(logic.Reaction, 4);
    EXPECT_EQ(logic.EventBit(), 2);
    // With no line selected, EventBit gives 0.
    logic.Controls.event = -1;
    EXPECT_EQ(logic.EventBit(), 0);
}

// The steps build on one another. Ticking "delete file" unticks and disables the other two boxes.
// The pictures come out as: add alone 3, delete attachment with add 5, delete attachment alone 4,
// delete file 1, nothing ticked 2.
TEST_F(OnlineLogicTest, MailBoxesAndTheirPicture) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    struct Step {
        const char* what;
        std::function<void(OnlineLogic&)> act;
        bool delFile, delAtt, addMsg, othersEnabled;
        int picture;
    } steps[] = {
        {"add", [](OnlineLogic& l) { l.SetAddMsg(true); }, false, false, true, true, 3},
        {"delete attachment", [](OnlineLogic& l) { l.SetDelAtt(true); }, false, true, true, true,
         5},
        {"no add", [](OnlineLogic& l) { l.SetAddMsg(false); }, false, true, false, true, 4},
        {"delete file", [](OnlineLogic& l) { l.SetDelFile(true); }, true, false, false, false, 1},
        {"file kept", [](OnlineLogic& l) { l.SetDelFile(false); }, false, false, false, true, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(logic);
        EXPECT_EQ(logic.Controls.delFile, s.delFile);
        EXPECT_EQ(logic.Controls.delAtt, s.delAtt);
        EXPECT_EQ(logic.Controls.addMsg, s.addMsg);
        EXPECT_EQ(logic.Controls.delAttEnabled, s.othersEnabled);
        EXPECT_EQ(logic.Controls.addMsgEnabled, s.othersEnabled);
        EXPECT_EQ(logic.Controls.mailPicture, s.picture);
    }
    // Loading all three bits: the file is deleted, the other two still show their bits.
    TConfigRecord r = FreshConfig();
    // Loaded flags keep all three ticks even though two boxes are disabled, and SaveFlags writes
    // all three bits back into the global record unchanged.
    r.MailFlags = 4 | 8 | 16;
    logic.LoadFlags(r);
    EXPECT_TRUE(logic.Controls.delFile && logic.Controls.delAtt && logic.Controls.addMsg);
    EXPECT_FALSE(logic.Controls.delAttEnabled || logic.Controls.addMsgEnabled);
    EXPECT_EQ(logic.Controls.mailPicture, 1);
    logic.SaveFlags();
    EXPECT_EQ(uint16_t(ConfigRecord.MailFlags), 4 | 8 | 16);
}

// The timer steps the frame from 1 to 15 and wraps to 1. An opening restarts it, so the first tick
// after FormActivate shows frame 1 again.
TEST_F(OnlineLogicTest, TheAnimationRunsFifteenFramesAndStartsAgain) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.FormActivate();
    std::vector<int> frames;
    for (int i = 0; i < 17; ++i) {
        logic.tmrMailTimer();
        frames.push_back(logic.Controls.aniFrame);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2}));
    logic.FormActivate();
    logic.tmrMailTimer();
    EXPECT_EQ(logic.Controls.aniFrame, 1);
}

// Each pass deletes the file so that only a Yes can create it. The service starts Off, so a press
// turns protection on and asks nothing, leaving "OK to Apply?" as the only box.
TEST_F(OnlineLogicTest, ApplyWritesTheFileThenTellsTheService) {
    struct Case {
        bool press; // switched on from off, which asks nothing
        uint32_t answer;
        std::vector<int32_t> commands;
    } cases[] = {
        {true, kYes, {4, 2}},
        {false, kYes, {4}},
        {true, kNo, {}},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "WARDMERE.Cfg");
        OnlineLogic logic(Services());
        logic.FormCreate();
        serviceState = ServiceState::Off;
        logic.FormActivate();
        commands.clear();
        logic.SetAddMsg(true);
        if (c.press)
            logic.btnShulterClick();
        ScriptedBoxes boxes({c.answer});
        logic.btnApplyClick();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "OK to Apply?");
        // Answering No writes nothing and sends nothing. Answering Yes writes the file before the
        // service hears 4, followed by 2 if the switch was pressed.
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(fs::exists(dir / "WARDMERE.Cfg"), c.answer == kYes);
        if (c.answer == kYes) {
            // Starting from defaults, the saved mail flags hold only the add-message bit.
            EXPECT_EQ(uint16_t(Stored().MailFlags), kMailAddMessage);
        }
    }
}

TEST_F(OnlineLogicTest, AFailedSaveIsReportedAndTheServiceHearsNothing) {
    // The folder in this path does not exist, so the write fails.
    ConfigWriteName = (dir / "missing" / "folder" / "WARDMERE.Cfg").string();
    OnlineLogic logic(Services());
    logic.FormCreate();
    commands.clear();
    ScriptedBoxes boxes({kYes});
    logic.btnApplyClick();
    EXPECT_TRUE(commands.empty());
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].kind, platform::DIALOG_ERROR);
    // The error text starts with the file name followed by " - ".
    EXPECT_EQ(boxes.shown[1].text.rfind(ConfigWriteName + " - ", 0), 0u) << boxes.shown[1].text;
    // OK does not close either.
    EXPECT_FALSE(logic.btnOKClick());
    EXPECT_TRUE(commands.empty());
}

TEST_F(OnlineLogicTest, OkChecksTheBackupFolder) {
    // The process id keeps these folder names apart between concurrent test runs.
    const std::string missing = "C:\\ONLINE_" + std::to_string(getpid()) + "\\VIRUSES";
    // A folder that wildcards would match: a name holding them is still no folder.
    const std::string present = "C:\\ONLINE_" + std::to_string(getpid()) + "_W";
    ASSERT_TRUE(CreateFolderTree(present + "\\ABCDEF"));
    struct Case {
        const char* what;
        std::string text;
        std::deque<uint32_t> answers;
        bool closes;
        bool ticked;
        const char* box; // the box's text after the folder and " - "; null: no box
    } cases[] = {
        {"created on Yes", missing + "\\", {kYes}, true, true, "not exist. Create?"},
        {"refused", missing + "2\\", {kNo}, false, false, "not exist. Create?"},
        {"empty", "   ", {}, false, false, nullptr},
        {"a pattern that matches",
         present + "\\??????",
         {kYes},
         false,
         false,
         "Wildcard in folder"},
        {"a pattern that matches nothing",
         present + "\\N*",
         {kYes},
         false,
         false,
         "Wildcard in folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is deleted so that a saved record can only come from this pass's OK.
        fs::remove(dir / "WARDMERE.Cfg");
        OnlineLogic logic(Services());
        logic.FormCreate();
        logic.FormActivate();
        commands.clear();
        logic.SetBackup(true);
        logic.SetBackupDir(c.text);
        ScriptedBoxes boxes(c.answers);
        EXPECT_EQ(logic.btnOKClick(), c.closes);
        EXPECT_EQ(logic.Controls.backup, c.ticked);
        ASSERT_EQ(boxes.shown.size(), c.box ? 1u : 0u);
        if (c.box) {
            // The box shows the folder trimmed and without its trailing backslash, and the edit is
            // rewritten to that same form.
            const std::string folder = common::DelBackslash(common::TrimStr(c.text));
            EXPECT_EQ(logic.Controls.backupDir, folder);
            EXPECT_EQ(boxes.shown[0].text, folder + " - " + c.box);
        }
        if (c.closes) {
            EXPECT_TRUE(DirExists(logic.Controls.backupDir));
            // The folder it checked is the one saved, although the edit never lost focus.
            EXPECT_EQ(FieldText(Stored().BackupFolder), logic.Controls.backupDir);
            // A successful OK keeps the backup bit, writes the checked folder and sends only 4. A
            // refused folder unticks the backup box, puts focus on it and sends nothing.
            EXPECT_EQ(Stored().ReactionFlags & kReactKeepBackup, kReactKeepBackup);
            EXPECT_EQ(commands, (std::vector<int32_t>{4}));
        } else {
            EXPECT_EQ(logic.Controls.focus, OnlineControls::Focus::Backup);
            EXPECT_TRUE(commands.empty());
        }
    }
    // Only ABCDEF may exist in the folder, so neither wildcard pattern was created as a folder.
    // The path is listed through platform::ResolvePath.
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(platform::ResolvePath(present)))
        made.push_back(e.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{"ABCDEF"});
}

TEST_F(OnlineLogicTest, OkSavesWhatTheControlsShowWithoutLeavingThem) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.FormActivate();
    logic.cobEventChange(2);
    logic.SetReturnFile(true); // focus never left the box
    logic.SetBackupDir("C:\\ELSEWHERE");
    ASSERT_TRUE(logic.btnOKClick());
    const TConfigRecord stored = Stored();
    EXPECT_EQ(uint16_t(stored.ReactionFlags), 8);
    EXPECT_EQ(FieldText(stored.BackupFolder), "C:\\ELSEWHERE");
}

// The information box appears only when the edit leaves more extensions than before: 1 to 3 shows
// it, while 3 to 1 and 1 to 1 do not. The edit works on the global record, so no opening is
// needed.
TEST_F(OnlineLogicTest, MoreExtensionsMakeTheUserWaitLonger) {
    struct Case {
        std::vector<std::string> before, after;
        std::size_t infos;
    } cases[] = {
        {{"EXE"}, {"EXE", "COM", "DOC"}, 1},
        {{"EXE", "COM", "DOC"}, {"EXE"}, 0},
        {{"EXE"}, {"COM"}, 0},
    };
    for (const Case& c : cases) {
        SetRtExtensions(ConfigRecord, c.before);
        extensionsAfterEdit = c.after;
        OnlineLogic logic(Services());
        ScriptedBoxes boxes;
        logic.btnExtClick();
        EXPECT_EQ(RtExtensionList(ConfigRecord), c.after);
        ASSERT_EQ(boxes.shown.size(), c.infos);
        if (c.infos) {
            EXPECT_EQ(boxes.shown[0].kind, platform::DIALOG_INFORMATION);
        }
    }
}

// After the extension edit, the typed folder and the browsed folder, Cancel returns the global
// record to what the file held. That includes the default backup folder.
TEST_F(OnlineLogicTest, CancelLeavesNoEditsInTheRecord) {
    TConfigRecord r = FreshConfig();
    SetRtExtensions(r, {"EXE"});
    Store(r);
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.FormActivate();
    extensionsAfterEdit = {"EXE", "COM"};
    {
        ScriptedBoxes boxes;
        logic.btnExtClick();
    }
    logic.SetBackupDir("C:\\TYPED");
    logic.ebxBackupDirExit();
    browseAnswer = "C:\\PICKED";
    logic.btnBrowseBuClick("Keep a backup");
    // The browse starts at the folder typed in the edit.
    EXPECT_EQ(browsed, std::vector<std::string>{"Keep a backup|C:\\TYPED"});
    EXPECT_EQ(logic.Controls.backupDir, "C:\\PICKED");
    logic.Cancel();
    EXPECT_EQ(RtExtensionList(ConfigRecord), std::vector<std::string>{"EXE"});
    EXPECT_EQ(FieldText(ConfigRecord.BackupFolder), "C:\\VIRUSES");
}

// An empty browseAnswer cancels the browse, which keeps the typed path and returns focus to the
// folder edit.
TEST_F(OnlineLogicTest, ACancelledBrowseKeepsThePath) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.SetBackupDir("C:\\KEEP");
    logic.btnBrowseBuClick("title");
    EXPECT_EQ(logic.Controls.backupDir, "C:\\KEEP");
    EXPECT_EQ(logic.Controls.focus, OnlineControls::Focus::BackupDir);
}

// The file is stored after the opening, so the window still shows the missing file's Reaction of 0
// until an import.
TEST_F(OnlineLogicTest, ImportReadsTheFileAgainOnlyAfterYes) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.FormActivate();
    TConfigRecord r = FreshConfig();
    r.ReactionFlags = 2;
    Store(r);
    {
        ScriptedBoxes boxes({kNo});
        logic.btnReadClick();
        EXPECT_EQ(boxes.shown.at(0).text, "OK to Import?");
        EXPECT_EQ(logic.Reaction, 0);
    }
    ScriptedBoxes boxes({kYes});
    commands.clear();
    serviceState = ServiceState::Off;
    logic.btnReadClick();
    EXPECT_EQ(logic.Reaction, 2);
    EXPECT_TRUE(logic.Controls.returnFile);
    EXPECT_EQ(logic.ProtectionOn, 0);
    EXPECT_EQ(commands, std::vector<int32_t>{1});
}

// Leaving the backup box while its folder is missing moves focus to the folder edit, but the
// backup bit is still set in Reaction.
TEST_F(OnlineLogicTest, BackupCheckFollowsTheFolder) {
    OnlineLogic logic(Services());
    logic.FormCreate();
    logic.SetBackup(true);
    EXPECT_TRUE(logic.Controls.backupDirEnabled);
    logic.SetBackupDir("C:\\NO_SUCH_FOLDER_" + std::to_string(getpid()));
    logic.cbxBackupExit();
    EXPECT_EQ(logic.Controls.focus, OnlineControls::Focus::BackupDir);
    EXPECT_EQ(logic.Reaction, kReactKeepBackup);
    logic.SetBackup(false);
    EXPECT_FALSE(logic.Controls.backupDirEnabled);
}

// Relative input depends on the process's current folder, so the test moves into the temporary
// folder and restores the original at the end.
TEST(OnlineFolders, FullFolderPathAndCreation) {
    wd::test::TempDir dir;
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    const std::string cwd = platform::ToWindowsPath(dir.path().string());
    struct Case {
        std::string in, out;
    } cases[] = {
        {"C:\\A\\B\\", "C:\\A\\B"},
        {"C:\\", "C:\\"},
        {"C:\\A\\..\\B", "C:\\B"},
        {"SUB\\", cwd + "\\SUB"},
        {dir.path().string() + "/x/", cwd + "\\x"},
    };
    // A trailing backslash is dropped except on a drive root, ".." is resolved, a relative name is
    // joined to the current folder, and a host path with forward slashes comes back in backslash
    // form.
    for (const Case& c : cases)
        EXPECT_EQ(FullFolderPath(c.in), c.out) << c.in;
    // Creation makes every missing level, not only the last one.
    EXPECT_TRUE(CreateFolderTree(cwd + "\\ONE\\TWO\\THREE"));
    EXPECT_TRUE(fs::is_directory(dir / "ONE" / "TWO" / "THREE"));
    fs::current_path(saved);
}

} // namespace
} // namespace wd::console
