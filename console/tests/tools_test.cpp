// The options window driven as a user would: modal, with the protection service's
// stand-in running where OK talks to it.
#include "wd/console/tools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "drive_fixture.h"
#include "forms_test_support.h"
#include "modal_driver.h"
#include "rtpd_process.h"
#include "scripted_boxes.h"
#include "wd/common/message_table.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/engine_binding.h"
#include "wd/platform/help.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;
using test::ModalDriver;

class ToolsWindowTest : public ::testing::Test {
protected:
    // Z maps the host root and C is a fixed scratch drive whose host folder is kept in c_. The
    // engine is marked absent, and the file written here starts with report mode 1 and a log on C.
    void SetUp() override {
        drives_.Map('Z', "/", "fixed");
        c_ = drives_.Add('C', "fixed");
        SwitchCONFIGFILE = false;
        EngineReady = false;
        ConfigRecord = FreshConfig();
        ConfigReadName = ConfigWriteName = "C:\\WARDMERE.CFG";
        TConfigRecord r = FreshConfig();
        r.ReportMode = 1;
        SetFieldText(r.LogFile, "C:\\REPORT.LOG");
        ASSERT_TRUE(WriteConfigFile(ConfigWriteName, r));
    }
    // The other-file switch is a global, so it is cleared even when a test set it and then failed.
    void TearDown() override { SwitchCONFIGFILE = false; }

    // Shows the window modally with the steps acting on it; its result.
    int Show(TfrmTools& window, std::deque<ModalDriver::Step> steps) {
        // The driver runs the steps while exec blocks in its modal loop. Finished together with
        // not TimedOut shows that every step ran before the window closed.
        ModalDriver driver(std::move(steps));
        const int result = window.exec();
        EXPECT_TRUE(driver.Finished());
        EXPECT_FALSE(driver.TimedOut());
        return result;
    }
    // The service reads the same file the window writes and records events in journal_. Its first
    // line is the service's own start.
    std::vector<std::string> ServiceArgs() const {
        return {"--config", (c_ / "WARDMERE.CFG").string(), "--journal", journal_.string()};
    }

    test::ScratchDrives drives_;
    fs::path c_;
    test::TempDir scratch_;
    // Members are initialised in declaration order, so scratch_ must be declared before this line
    // uses it.
    fs::path journal_ = scratch_ / "journal";
};

TfrmTools* ToolsForm(QWidget* w) {
    return qobject_cast<TfrmTools*>(w);
}

// Builds a step that clicks whichever button the member pointer names on the shown window, as in
// Click(&TfrmTools::btnOK).
ModalDriver::Step Click(QPushButton* TfrmTools::*button) {
    return [button](QWidget* w) {
        QTest::mouseClick(ToolsForm(w)->*button, Qt::LeftButton);
        return true;
    };
}

// A page of a later window part, standing in for the real one.
QWidget* StandInPage(const char* name) {
    // The page has no content; only its object name is checked.
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
}

TEST_F(ToolsWindowTest, OkSavesThenSendsTheReloadCommandAlone) {
    test::RtpdProcess service(ServiceArgs());
    ASSERT_TRUE(service.Ready());
    TfrmTools window;
    // The first step checks the values loaded from the file. It then clicks the limit box near its
    // left edge (x 6, half its height) and picks the brief report before OK is clicked.
    const int result = Show(window, {[](QWidget* w) {
                                         TfrmTools* f = ToolsForm(w);
                                         EXPECT_TRUE(f->cbxReport->isChecked());
                                         EXPECT_TRUE(f->rbtFull->isChecked());
                                         EXPECT_FALSE(f->cbxLimited->isChecked());
                                         EXPECT_EQ(f->ebxKbytes->text(), "0");
                                         EXPECT_FALSE(f->bmpLogo->pixmap().isNull());
                                         test::SaveScreenshot(f, "options_window");
                                         // Checking the limit puts 5 into the edit and gives it the
                                         // focus.
                                         QTest::mouseClick(f->cbxLimited, Qt::LeftButton, {},
                                                           QPoint(6, f->cbxLimited->height() / 2));
                                         EXPECT_TRUE(f->cbxLimited->isChecked());
                                         EXPECT_EQ(f->ebxKbytes->text(), "5");
                                         EXPECT_EQ(f->focusWidget(), f->ebxKbytes);
                                         QTest::mouseClick(f->rbtBrief, Qt::LeftButton);
                                         return true;
                                     },
                                     Click(&TfrmTools::btnOK)});
    // Accepted means OK saved the file. The journal then holds the start line and one reload
    // command, whose report field shows the limit 5 as 5120, that is 5 × 1024.
    EXPECT_EQ(result, QDialog::Accepted);
    const auto lines = test::ReadLines(journal_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("command 4 reload ok ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" report=2/5120 "), std::string::npos) << lines[1];
}

TEST_F(ToolsWindowTest, FailedSaveTellsTheServiceNothing) {
    test::RtpdProcess service(ServiceArgs());
    ASSERT_TRUE(service.Ready());
    test::ScriptedBoxes boxes;
    // The write name points at a folder that has content, so saving fails. One error box is shown,
    // the window stays open, and Cancel returns Rejected.
    ConfigWriteName = "C:\\BLOCKED.CFG";
    fs::create_directories(c_ / "BLOCKED.CFG" / "inside");
    TfrmTools window;
    const int result = Show(window, {Click(&TfrmTools::btnOK),
                                     [&](QWidget* w) {
                                         EXPECT_TRUE(w->isVisible()) << "the window stays open";
                                         EXPECT_EQ(boxes.shown.size(), 1u);
                                         return true;
                                     },
                                     Click(&TfrmTools::btnCancel)});
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(test::ReadLines(journal_).size(), 1u) << "only the service's own start";
}

TEST_F(ToolsWindowTest, PagesTakeTheirPlacesAndTheFrontPageStays) {
    TfrmTools window;
    // The pages are added out of order, yet the tab widget still orders them Options, Virus List,
    // Password, Internet, Update, so each page has a fixed index.
    window.AddPage(ToolsPage::Update, StandInPage("tabUpdate"), "Update", nullptr);
    window.AddPage(ToolsPage::Password, StandInPage("tabPassword"), "Password", nullptr);
    window.AddPage(ToolsPage::VirusList, StandInPage("tabList"), "Virus List", nullptr);
    window.AddPage(ToolsPage::Internet, StandInPage("tabInternet"), "Internet", nullptr);
    QTabWidget* pages = window.pag1;
    QStringList names;
    for (int i = 0; i < pages->count(); ++i)
        names << pages->widget(i)->objectName();
    EXPECT_EQ(names,
              QStringList({"tabOptions", "tabList", "tabPassword", "tabInternet", "tabUpdate"}));

    // Closed on the Password page, the window opens on it again.
    Show(window, {[](QWidget* w) {
                      TfrmTools* f = ToolsForm(w);
                      // With EngineReady false, the Virus List tab at index 1 is disabled; index 2
                      // is Password.
                      EXPECT_FALSE(f->pag1->isTabEnabled(1)) << "no engine: no virus list";
                      EXPECT_TRUE(f->pag1->isTabVisible(3));
                      f->pag1->setCurrentIndex(2);
                      return true;
                  },
                  Click(&TfrmTools::btnCancel)});
    // On the same window object, a second exec opens on the page that was in front when the window
    // was closed.
    Show(window, {[](QWidget* w) {
                      EXPECT_EQ(ToolsForm(w)->pag1->currentWidget()->objectName(), "tabPassword");
                      return true;
                  },
                  Click(&TfrmTools::btnCancel)});

    // With another configuration file only Options and Password are shown.
    SwitchCONFIGFILE = true;
    // With EngineReady also true, the Virus List tab is hidden rather than only disabled. So the
    // switch alone decides that just indices 0 and 2 show.
    EngineReady = true;
    Show(window, {[](QWidget* w) {
                      TfrmTools* f = ToolsForm(w);
                      const bool visible[] = {true, false, true, false, false};
                      for (int i = 0; i < 5; ++i)
                          EXPECT_EQ(f->pag1->isTabVisible(i), visible[i]) << i;
                      return true;
                  },
                  Click(&TfrmTools::btnCancel)});
}

TEST_F(ToolsWindowTest, LeavingTheOptionsPageChecksTheBackupFolder) {
    TConfigRecord r = FreshConfig();
    r.BackupInfected = 1;
    SetFieldText(r.BackupFolder, "C:\\VIRUSES\\");
    ASSERT_TRUE(WriteConfigFile(ConfigWriteName, r));
    // The single scripted box is answered No.
    test::ScriptedBoxes boxes({pf::DIALOG_NO});
    TfrmTools window;
    window.AddPage(ToolsPage::Password, StandInPage("tabPassword"), "Password", nullptr);
    Show(window, {[&](QWidget* w) {
                      TfrmTools* f = ToolsForm(w);
                      // Leaving Options checks the backup folder. The answer No keeps the window
                      // on index 0 and switches the backup off, so the second attempt passes with
                      // no new box.
                      f->pag1->setCurrentIndex(1);
                      EXPECT_EQ(f->pag1->currentIndex(), 0) << "refused once";
                      EXPECT_EQ(boxes.shown.size(), 1u);
                      f->pag1->setCurrentIndex(1);
                      EXPECT_EQ(f->pag1->currentIndex(), 1) << "the backup is off now";
                      EXPECT_EQ(boxes.shown.size(), 1u);
                      return true;
                  },
                  Click(&TfrmTools::btnOK)});
    TConfigRecord saved{};
    ASSERT_TRUE(ReadConfigFile(ConfigWriteName, saved));
    EXPECT_EQ(saved.BackupInfected, 0);
    // The saved folder loses its trailing backslash. The box text starts with the folder and " -
    // ", which is 13 characters, as in "C:\VIRUSES - ".
    EXPECT_EQ(FieldText(saved.BackupFolder), "C:\\VIRUSES");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.substr(0, 13), "C:\\VIRUSES - ");
}

TEST_F(ToolsWindowTest, HelpButtonAndContextHelp) {
    std::vector<int32_t> opened;
    // The presenter captures opened by reference. It is removed before the test returns, so no
    // later help call writes to a vector that no longer exists.
    pf::SetHelpPresenter([&](const std::string&, int32_t context) { opened.push_back(context); });
    TfrmTools window;
    Show(window, {[](QWidget* w) {
                      TfrmTools* f = ToolsForm(w);
                      // The Help button opens context 40. F1 on each control then opens its own
                      // context: 516 for the report box, 517 for both the limit box and the kbytes
                      // edit, and 518 and 519 for the two radio buttons.
                      QTest::mouseClick(f->btnHelp, Qt::LeftButton);
                      EXPECT_TRUE(f->isVisible()) << "Help leaves the window open";
                      for (QWidget* control : std::initializer_list<QWidget*>{
                               f->cbxReport, f->cbxLimited, f->ebxKbytes, f->rbtFull, f->rbtBrief,
                               f->btnOK}) {
                          control->setFocus();
                          QTest::keyClick(control, Qt::Key_F1);
                      }
                      return true;
                  },
                  Click(&TfrmTools::btnCancel)});
    pf::SetHelpPresenter(nullptr);
    // The OK button has no context of its own: its group has none either, so nothing opens.
    EXPECT_EQ(opened, (std::vector<int32_t>{40, 516, 517, 517, 518, 519}));
}

TEST_F(ToolsWindowTest, KbytesEditStandsAfterTheLimitText) {
    TfrmTools window;
    // The hidden label at x 31 fixes the layout. The edit starts 8 pixels after the label's right
    // edge, the Kbytes label starts 4 pixels after the edit, the limit box ends exactly where the
    // edit begins, and the edit takes at most 7 characters.
    EXPECT_EQ(window.lbldmy->x(), 31);
    EXPECT_FALSE(window.lbldmy->isVisibleTo(&window));
    EXPECT_EQ(window.ebxKbytes->x(), window.lbldmy->x() + window.lbldmy->width() + 8);
    EXPECT_EQ(window.lblKbytes->x(), window.ebxKbytes->x() + window.ebxKbytes->width() + 4);
    EXPECT_EQ(window.cbxLimited->x() + window.cbxLimited->width(), window.ebxKbytes->x());
    EXPECT_EQ(window.ebxKbytes->maxLength(), 7);
}

} // namespace
} // namespace wd::console
