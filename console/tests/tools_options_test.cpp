/*
 * Drives the options window's logic, TToolsOptions, without a screen. FormActivate loads the
 * configuration into its fields; setters and exit handlers apply the report group's rules;
 * btnOKClick checks, saves and returns false to keep the window open. Each test stores a
 * WARDMERE.CFG on drive C through Store and catches message boxes with ScriptedBoxes. It then
 * reads back the saved record or the registry's LocalReport value. Drive A is mapped as removable
 * with no medium, so the log folder check has a place that must fail.
 */
#include "wd/console/tools_options.h"

#include <gtest/gtest.h>

#include <cstring>

#include "drive_fixture.h"
#include "scripted_boxes.h"
#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/registry_values.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/file_helpers.h"
#include "wd/platform/dialog.h"
#include "wd/platform/files.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;

// The key reaches the code under test only through the message table that SetUp parses, so the
// registry value is written where the console will look.
const std::string kKey = "SOFTWARE\\Test\\Console";
// A marker value: a test that finds it still in the registry knows LocalReport was not rewritten.
const std::string kUntouched = "untouched";

class ToolsOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        drives_.Map('Z', "/", "fixed");
        c_ = drives_.Add('C', "fixed");
        drives_.Add('A', "removable", "", "", false); // no diskette
        // These globals are reset in every test, so a switch or file name changed by one test does
        // not carry into the next.
        SwitchCONFIGFILE = false;
        ConfigRecord = FreshConfig();
        ConfigReadName = ConfigWriteName = "C:\\WARDMERE.CFG";
        // The registry key comes from the message table.
        common::MessageTable = common::ParseMessageTable("Registry Key        " + kKey + "\n");
        ASSERT_TRUE(
            common::RegWriteString(common::HKEY_LOCAL_MACHINE, kKey, "LocalReport", kUntouched));
    }
    void TearDown() override {
        // The switch is cleared again here as well, so a test that fails before its own reset does
        // not leave it on.
        common::FreeMessageTable();
        SwitchCONFIGFILE = false;
    }

    // A stored configuration made from the fresh record after Change.
    template <class F> void Store(F change, const std::string& name = "C:\\WARDMERE.CFG") {
        // The log name is set before Change, so a case may still override it.
        TConfigRecord r = FreshConfig();
        SetFieldText(r.LogFile, "C:\\REPORT.LOG");
        change(r);
        ASSERT_TRUE(WriteConfigFile(name, r));
    }
    TConfigRecord Saved(const std::string& name = "C:\\WARDMERE.CFG") {
        // Zero-initialised, so a failed read returns a record of zeros and the failure is also
        // recorded.
        TConfigRecord r{};
        EXPECT_TRUE(ReadConfigFile(name, r)) << name;
        return r;
    }

    test::ScratchDrives drives_;
    fs::path c_;
};

TEST_F(ToolsOptionsTest, ReportSettingsShownAndStored) {
    const struct {
        uint8_t mode;
        uint32_t limit;
        std::string kbytesTyped; // empty: left as shown
        bool report, full, brief, limited;
        std::string kbytesShown;
        bool kbytesEnabled;
        uint8_t modeSaved;
        uint32_t limitSaved;
    } cases[] = {
        {2, 5000, "", true, false, true, true, "4", true, 2, 4096},
        {2, 5000, "12a", true, false, true, true, "4", true, 2, 12288},
        // No click rule runs: the edit stays enabled and shows 0 while the limit is off.
        {1, 0, "", true, true, false, false, "0", true, 1, 0},
        {0, 0, "", false, false, false, false, "0", false, 0, 0},
        {3, 2048, "", true, false, false, true, "2", true, 2, 2048}, // unknown mode
    };
    // Traced: a limit of 5000 bytes shows as 4 Kbytes, rounded down, and is saved as 4 × 1024 =
    // 4096; the typed text 12a is read as 12, giving 12288. Mode 3 checks neither Full nor Brief
    // and is saved as mode 2.
    for (const auto& c : cases) {
        Store([&](TConfigRecord& r) {
            r.ReportMode = c.mode;
            r.ReportLimit = c.limit;
        });
        TToolsOptions s;
        s.FormActivate();
        EXPECT_EQ(s.cbxReport.Checked, c.report) << int(c.mode);
        EXPECT_EQ(s.rbtFull.Checked, c.full) << int(c.mode);
        EXPECT_EQ(s.rbtBrief.Checked, c.brief) << int(c.mode);
        EXPECT_EQ(s.cbxLimited.Checked, c.limited) << int(c.mode);
        EXPECT_EQ(s.ebxKbytes, c.kbytesShown) << int(c.mode);
        EXPECT_EQ(s.ebxKbytesEnabled, c.kbytesEnabled) << int(c.mode);
        // An empty text in the table means the value shown is kept.
        if (!c.kbytesTyped.empty())
            s.SetKbytesText(c.kbytesTyped);
        EXPECT_TRUE(s.btnOKClick());
        const TConfigRecord saved = Saved();
        EXPECT_EQ(saved.ReportMode, c.modeSaved) << int(c.mode);
        EXPECT_EQ(saved.ReportLimit, c.limitSaved) << int(c.mode);
    }
}

TEST_F(ToolsOptionsTest, ReportGroupRules) {
    TToolsOptions s;
    // Checking the limit with an empty or zero Kbytes text puts 5 and asks for the focus.
    for (const std::string text : {"", "0"}) {
        s.SetLimited(false);
        s.SetKbytesText(text);
        s.FocusKbytes = false;
        s.SetLimited(true);
        EXPECT_EQ(s.ebxKbytes, "5");
        EXPECT_TRUE(s.FocusKbytes);
        EXPECT_TRUE(s.ebxKbytesEnabled && s.lblKbytesEnabled);
    }
    // Typing 0 and leaving the edit switches the limit off.
    s.SetKbytesText("0");
    // Leaving the edit with 0 unchecks Limited and disables the edit.
    s.ebxKbytesExit();
    EXPECT_FALSE(s.cbxLimited.Checked);
    EXPECT_FALSE(s.ebxKbytesEnabled);
    // A text that is not 0 stays.
    s.SetLimited(true);
    s.SetKbytesText("7");
    s.ebxKbytesExit();
    EXPECT_TRUE(s.cbxLimited.Checked);
    // The focus is asked for only while the Options page is in front.
    s.SetLimited(false);
    // With another page in front, the same click leaves FocusKbytes unset.
    s.ActivePage = ToolsPage::Password;
    s.FocusKbytes = false;
    s.SetLimited(true);
    EXPECT_FALSE(s.FocusKbytes);
    // Options is put back in front so the steps below run as they would on that page.
    s.ActivePage = ToolsPage::Options;

    // Report off disables the group; on again selects Full.
    s.SetFull(false);
    // Full is cleared first, so the check after turning Report on shows that Report itself selects
    // Full.
    s.SetReport(false);
    EXPECT_FALSE(s.rbtFull.Enabled || s.rbtBrief.Enabled || s.cbxLimited.Enabled);
    EXPECT_FALSE(s.ebxKbytesEnabled || s.lblKbytesEnabled);
    s.SetReport(true);
    EXPECT_TRUE(s.rbtFull.Checked);
    EXPECT_FALSE(s.rbtBrief.Checked);
    EXPECT_TRUE(s.ebxKbytesEnabled);
}

TEST_F(ToolsOptionsTest, KbytesThatDoNotFitAreRefused) {
    // Each text lies outside 0 to 2097151 Kbytes; 2097152 × 1024 is 2^31, while the largest
    // accepted value, 2097151, gives 2147482624 bytes.
    for (const std::string text : {"-5", "2097152", "9999999"}) {
        Store([](TConfigRecord& r) { r.ReportLimit = 1024; });
        const auto before = test::ReadFile(c_ / "WARDMERE.CFG");
        test::ScriptedBoxes boxes;
        TToolsOptions s;
        s.FormActivate();
        // Another page is in front before OK, so the test can see the error bring Options back and
        // ask for the focus.
        s.ActivePage = ToolsPage::Password;
        s.SetKbytesText(text);
        EXPECT_FALSE(s.btnOKClick()) << text;
        ASSERT_EQ(boxes.shown.size(), 1u) << text;
        EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_ERROR);
        EXPECT_EQ(boxes.shown[0].text, common::MsgText("Kbytes out of range"));
        EXPECT_TRUE(s.FocusKbytes);
        EXPECT_EQ(s.ActivePage, ToolsPage::Options);
        // The file is compared byte for byte with its state before OK, to show a refusal saves
        // nothing.
        EXPECT_EQ(test::ReadFile(c_ / "WARDMERE.CFG"), before) << "nothing saved";
    }
    TToolsOptions s;
    s.FormActivate();
    s.SetKbytesText("2097151");
    EXPECT_TRUE(s.btnOKClick());
    EXPECT_EQ(Saved().ReportLimit, 2097151u * 1024u);
}

TEST_F(ToolsOptionsTest, HiddenSettingsAreCarriedFromLoadToSave) {
    Store([](TConfigRecord& r) {
        SetFieldText(r.SwiftsumFile, "SUMS.WDN");
        SetFieldText(r.CustomMessage, std::string(129, 'm'));
        SetFieldText(r.BackupFolder, "C:\\");
        r.BackupInfected = 1;
        r.SoundAlarm = 0;
        r.LockComputer = 1;
        r.LogoffNetwork = 1;
        r.IgnoreCount = 1;
        SetFieldText(r.IgnoreNames[0], "SKIP.EXE");
        // A reserved byte is set so the final raw comparison also covers bytes no control shows.
        r.Reserved2[7] = 0x5A;
    });
    const TConfigRecord stored = Saved();
    TToolsOptions s;
    s.FormActivate();
    EXPECT_EQ(s.SwiftsumFile, "SUMS.WDN");
    EXPECT_EQ(s.LogFile, "C:\\REPORT.LOG");
    EXPECT_TRUE(s.BackupInfected);
    EXPECT_TRUE(s.LockComputer && s.LogoffNetwork && !s.SoundAlarm);
    // The field holds 12 characters, so the saved name is cut to LONGER-THAN-.
    s.SwiftsumFile = "LONGER-THAN-12.WDN";
    ASSERT_TRUE(s.btnOKClick());
    TConfigRecord saved = Saved();
    EXPECT_EQ(FieldText(saved.SwiftsumFile), "LONGER-THAN-");
    // The name is put back and the checksum copied from the stored record, so the raw comparison
    // checks only that every other byte was carried over.
    SetFieldText(saved.SwiftsumFile, "SUMS.WDN");
    saved.Checksum = stored.Checksum;
    EXPECT_EQ(std::memcmp(&saved, &stored, sizeof saved), 0) << "everything else as it was";
}

TEST_F(ToolsOptionsTest, MissingConfigurationAtOpening) {
    // No file has been stored in this test, so opening reports the configuration as corrupted and
    // takes the log name from the registry.
    ASSERT_TRUE(common::RegWriteString(common::HKEY_LOCAL_MACHINE, kKey, "LocalReport",
                                       "C:\\LOGS\\FROMREG.LOG"));
    test::ScriptedBoxes boxes;
    TToolsOptions s;
    s.FormActivate();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_ERROR);
    EXPECT_EQ(boxes.shown[0].text, common::MsgText("Config. corrupted"));
    EXPECT_EQ(s.LogFile, "C:\\LOGS\\FROMREG.LOG");
    EXPECT_EQ(FieldText(ConfigRecord.LogFile), "C:\\LOGS\\FROMREG.LOG") << "copied at once";
    EXPECT_FALSE(s.cbxReport.Checked) << "the fresh record has no report";
    s.LogFile = "C:\\NEW.LOG";
    // A successful save writes the new log name both into the file and into the registry.
    ASSERT_TRUE(s.btnOKClick());
    EXPECT_EQ(FieldText(Saved().LogFile), "C:\\NEW.LOG");
    EXPECT_EQ(common::RegReadString(common::HKEY_LOCAL_MACHINE, kKey, "LocalReport"),
              "C:\\NEW.LOG");
}

TEST_F(ToolsOptionsTest, ConfigFileMode) {
    // With the switch on, a broken file is read without a message, and only the Options and
    // Password pages are visible.
    SwitchCONFIGFILE = true;
    test::WriteFile(c_ / "OTHER.CFG", "broken");
    SetConfigReadName("C:\\OTHER.CFG");
    test::ScriptedBoxes boxes;
    TToolsOptions s;
    s.FormActivate();
    EXPECT_TRUE(boxes.shown.empty()) << "no message for a broken file";
    EXPECT_EQ(s.LogFile, common::ExeWithExt("LOG"));
    EXPECT_TRUE(s.PageVisible(ToolsPage::Options) && s.PageVisible(ToolsPage::Password));
    EXPECT_FALSE(s.PageVisible(ToolsPage::VirusList) || s.PageVisible(ToolsPage::Internet) ||
                 s.PageVisible(ToolsPage::Update));
    // The backup check always passes.
    s.BackupInfected = true;
    // A folder that does not exist would otherwise raise a question.
    s.BackupFolder = "C:\\NOT\\THERE";
    s.LogFile = "C:\\REPORT.LOG";
    EXPECT_TRUE(s.btnOKClick());
    EXPECT_TRUE(boxes.shown.empty());
    // Saving goes to ConfigWriteName, while the file named for reading stays as it was and the
    // registry keeps its marker.
    EXPECT_TRUE(fs::exists(c_ / "WARDMERE.CFG")) << "the default file is written";
    EXPECT_EQ(test::ReadFile(c_ / "OTHER.CFG"), "broken");
    EXPECT_EQ(common::RegReadString(common::HKEY_LOCAL_MACHINE, kKey, "LocalReport"), kUntouched);
    // The read name is global state, so it is reset for the tests that follow.
    SetConfigReadName("C:\\WARDMERE.CFG");
}

TEST_F(ToolsOptionsTest, LogFolderCheck) {
    // Only a folder on the drive with no medium is refused, with a box that starts with the drive
    // and a dash and offers OK. A missing folder on C passes, and so does blank text.
    const struct {
        std::string log;
        bool passes;
        std::string box; // text of the one box, empty: none
    } cases[] = {
        {"A:\\LOGS\\REPORT.LOG", false, "A:"},
        {"C:\\MISSING\\REPORT.LOG", true, ""},
        {"C:\\REPORT.LOG", true, ""},
        {"   ", true, ""},
    };
    for (const auto& c : cases) {
        Store([](TConfigRecord&) {});
        const auto before = test::ReadFile(c_ / "WARDMERE.CFG");
        test::ScriptedBoxes boxes;
        TToolsOptions s;
        s.FormActivate();
        s.LogFile = c.log;
        // Report is on in every case, so the cases differ only in the log name.
        s.SetReport(true);
        EXPECT_EQ(s.btnOKClick(), c.passes) << c.log;
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.shown.empty()) << c.log;
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.log;
            EXPECT_EQ(boxes.shown[0].text.substr(0, c.box.size() + 3), c.box + " - ");
            EXPECT_EQ(boxes.shown[0].buttons & pf::DIALOG_OK, pf::DIALOG_OK);
        }
        if (!c.passes) {
            EXPECT_EQ(test::ReadFile(c_ / "WARDMERE.CFG"), before) << "nothing saved";
        }
    }
    // The missing folder passed the check, yet no folder was made for it.
    EXPECT_FALSE(fs::exists(c_ / "MISSING")) << "the log folder is not created";
}

TEST_F(ToolsOptionsTest, BackupFolderCheck) {
    // Three characters for C:\, 120 letters, a separator and 131 letters make 255, one more than
    // kFolderNameLength.
    const std::string tooLong = "C:\\" + std::string(120, 'L') + "\\" + std::string(131, 'M');
    ASSERT_EQ(tooLong.size(), kFolderNameLength + 1);
    struct Case {
        std::string folder;
        std::deque<uint32_t> answers;
        bool passes, backupAfter, created;
        std::string question; // empty: no box
        pf::DialogKind kind = pf::DIALOG_CONFIRMATION;
    };
    // The question drops a trailing backslash from the name. Answering No turns the backup off and
    // fails the check, while Yes creates the whole path, DEEP and ER included. An empty name fails
    // without a box, and the existing root passes without one.
    const Case cases[] = {
        {"C:\\VIRUSES\\",
         {pf::DIALOG_NO},
         false,
         false,
         false,
         "C:\\VIRUSES - " + common::MsgText("not exist. Create?")},
        {"C:\\VIRUSES",
         {pf::DIALOG_YES},
         true,
         true,
         true,
         "C:\\VIRUSES - " + common::MsgText("not exist. Create?")},
        {"C:\\DEEP\\ER\\VIRUSES", {pf::DIALOG_YES}, true, true, true, "C:\\DEEP\\ER\\VIRUSES - "},
        {"", {}, false, false, false, ""},
        {"C:\\", {}, true, true, false, ""},
        // A name with wildcards is refused, although C:\ABCDEF matches it.
        {"C:\\??????",
         {pf::DIALOG_YES},
         false,
         false,
         false,
         "C:\\?????? - " + common::MsgText("Wildcard in folder"),
         pf::DIALOG_ERROR},
        // A trailing dot is part of the name, as the platform creates it.
        {"C:\\ABCDEF.",
         {pf::DIALOG_YES},
         true,
         true,
         true,
         "C:\\ABCDEF. - " + common::MsgText("not exist. Create?")},
        // Names that a ":" would part or that the record cannot hold whole: refused
        // before anything is made.
        {"C:\\a:b",
         {pf::DIALOG_YES},
         false,
         false,
         false,
         "C:\\a:b - " + common::MsgText("Colon in folder"),
         pf::DIALOG_ERROR},
        {tooLong,
         {pf::DIALOG_YES},
         false,
         false,
         false,
         tooLong + " - " + common::MsgText("Folder too long"),
         pf::DIALOG_ERROR},
    };
    // ABCDEF exists so that the wildcard name would match a real folder; ABCDEF. is another name
    // and must be created.
    fs::create_directories(c_ / "ABCDEF");
    for (const auto& c : cases) {
        // Folders made by an earlier case are removed, so each case finds them missing.
        fs::remove_all(c_ / "VIRUSES");
        fs::remove_all(c_ / "DEEP");
        test::ScriptedBoxes boxes(c.answers);
        TToolsOptions s;
        s.BackupInfected = true;
        s.BackupFolder = c.folder;
        EXPECT_EQ(s.CheckBackupFolder(), c.passes) << c.folder;
        EXPECT_EQ(s.BackupInfected, c.backupAfter) << c.folder;
        if (c.question.empty()) {
            EXPECT_TRUE(boxes.shown.empty()) << c.folder;
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.folder;
            EXPECT_EQ(boxes.shown[0].kind, c.kind);
            EXPECT_EQ(boxes.shown[0].text.substr(0, c.question.size()), c.question);
        }
        if (c.created) {
            EXPECT_EQ(pf::GetFileAttributes(s.BackupFolder) & pf::FILE_ATTRIBUTE_DIRECTORY,
                      pf::FILE_ATTRIBUTE_DIRECTORY)
                << c.folder;
        }
        // Refused once; the next attempt passes with the backup off.
        if (!c.passes) {
            // A refused check switched the backup off, so calling the check again passes.
            EXPECT_TRUE(s.CheckBackupFolder());
        }
    }
    // None of the refused names left a folder behind.
    EXPECT_FALSE(fs::exists(c_ / "??????"));
    EXPECT_FALSE(fs::exists(c_ / "a:b"));
    EXPECT_FALSE(fs::exists(c_ / std::string(120, 'L')));
    EXPECT_TRUE(fs::is_directory(c_ / "ABCDEF."));
}

TEST_F(ToolsOptionsTest, PageChangeRule) {
    // ListBusy refuses a page change before any backup check. Otherwise, leaving Options runs the
    // backup folder check, and answering No to its question refuses the change and turns the
    // backup off.
    test::ScriptedBoxes boxes({pf::DIALOG_NO});
    TToolsOptions s;
    s.BackupInfected = true;
    s.BackupFolder = "C:\\VIRUSES";
    s.ListBusy = true;
    EXPECT_FALSE(s.pag1Changing());
    EXPECT_TRUE(boxes.shown.empty()) << "refused before the backup check";
    s.ListBusy = false;
    EXPECT_FALSE(s.pag1Changing()) << "No to the question";
    EXPECT_TRUE(s.pag1Changing()) << "the backup is off now";
    s.BackupInfected = true;
    s.ActivePage = ToolsPage::Password;
    EXPECT_TRUE(s.pag1Changing()) << "the check is made only when leaving Options";

    struct Hooks : TToolsPageHooks {
        int entered = 0;
        void Entered() override { ++entered; }
    } hooks;
    // Changing to a page makes it the active page and calls its Entered hook once.
    s.SetPageHooks(ToolsPage::VirusList, &hooks);
    s.pag1Change(ToolsPage::VirusList);
    EXPECT_EQ(s.ActivePage, ToolsPage::VirusList);
    EXPECT_EQ(hooks.entered, 1);
}

// The Password page's Opening hook runs during FormActivate. Its OkStep runs after ConfigRecord
// already holds the new report mode, as the logged mode 1 shows.
TEST_F(ToolsOptionsTest, PageStepsRunInTheirPlace) {
    Store([](TConfigRecord&) {});
    struct Hooks : TToolsPageHooks {
        std::vector<std::string>* log;
        bool fail = false;
        void Opening() override { log->push_back("opening"); }
        bool OkStep() override {
            log->push_back("ok step, mode " + std::to_string(ConfigRecord.ReportMode));
            return !fail;
        }
    };
    std::vector<std::string> log;
    Hooks hooks;
    hooks.log = &log;
    TToolsOptions s;
    s.SetPageHooks(ToolsPage::Password, &hooks);
    s.FormActivate();
    s.SetReport(true);
    hooks.fail = true;
    // A page that reports an error keeps the window open; the settings are saved all the
    // same.
    EXPECT_FALSE(s.btnOKClick());
    EXPECT_EQ(log, (std::vector<std::string>{"opening", "ok step, mode 1"}));
    EXPECT_EQ(Saved().ReportMode, 1);
}

TEST_F(ToolsOptionsTest, FailedSaveIsReportedAndKeepsTheWindowOpen) {
    Store([](TConfigRecord&) {});
    test::ScriptedBoxes boxes;
    TToolsOptions s;
    s.FormActivate();
    // The file's place is taken by a folder, so it cannot be written.
    ConfigWriteName = "C:\\BLOCKED.CFG";
    fs::create_directories(c_ / "BLOCKED.CFG" / "inside");
    EXPECT_FALSE(s.btnOKClick());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_ERROR);
    EXPECT_EQ(boxes.shown[0].text.substr(0, 17), "C:\\BLOCKED.CFG - ");
    // The registry keeps its marker, so a failed save writes nothing there either.
    EXPECT_EQ(common::RegReadString(common::HKEY_LOCAL_MACHINE, kKey, "LocalReport"), kUntouched);
}

} // namespace
} // namespace wd::console
