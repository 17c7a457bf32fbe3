// The Virus List page in the options window, offscreen, with the test engine serving the
// list through the console's binding.
#include "wd/console/virus_list_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "drive_fixture.h"
#include "fake_engine.h"
#include "forms_test_support.h"
#include "modal_driver.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/engine_binding.h"
#include "wd/console/password_page.h"
#include "wd/console/tools.h"
#include "wd/platform/help.h"

namespace wd::console {
namespace {

using test::ModalDriver;
using namespace virus_flags;

// The engine call that starts the list; counting it shows how often the page read the list from
// its beginning.
constexpr uint32_t kFirst = engine::SF_FIRST_NAME;

// SetUp writes a configuration file with a log file set, then adds the Virus List page and after
// it the password page, so the list page sits at tab 1, the index EnterPage and the caption test
// use.
class VirusListPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        drives_.Map('Z', "/", "fixed");
        drives_.Add('C', "fixed");
        SwitchCONFIGFILE = false;
        // EngineReady is a global the page depends on to ask the engine; TearDown clears it for
        // the tests that follow.
        EngineReady = true;
        ConfigRecord = FreshConfig();
        ConfigReadName = ConfigWriteName = "C:\\WARDMERE.CFG";
        TConfigRecord r = FreshConfig();
        SetFieldText(r.LogFile, "C:\\REPORT.LOG");
        ASSERT_TRUE(WriteConfigFile(ConfigWriteName, r));
        page_ = AddVirusListPage(window_);
        AddPasswordPage(window_);
    }
    void TearDown() override { EngineReady = false; }

    void Show(std::deque<ModalDriver::Step> steps) {
        ModalDriver driver(std::move(steps));
        window_.exec();
        EXPECT_TRUE(driver.Finished());
        EXPECT_FALSE(driver.TimedOut());
    }
    // The step that brings the Virus List page to the front, which reads the list.
    ModalDriver::Step EnterPage() {
        return [this](QWidget*) {
            window_.pag1->setCurrentIndex(1);
            return true;
        };
    }
    // Reads the display text of column 0 of each row in model order, the order the list shows.
    QStringList Lines() const {
        QStringList lines;
        const QAbstractItemModel* model = page_->lbxListNames->model();
        for (int i = 0; i < model->rowCount(); ++i)
            lines << model->index(i, 0).data().toString();
        return lines;
    }
    // Answers -1 when no row or more than one row is selected, so a check against a row number
    // fails in either case.
    int SelectedRow() const {
        const QModelIndexList rows = page_->lbxListNames->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    }
    // Builds the mask from the ten flag boxes, each paired with its bit, so it compares directly
    // with the flags a name was served with: for Ada, kCom | kResident.
    uint32_t CheckedFlags() const {
        const std::pair<QCheckBox*, uint32_t> boxes[] = {{page_->cbxCOM, kCom},
                                                         {page_->cbxEXE, kExe},
                                                         {page_->cbxMBR, kMasterBoot},
                                                         {page_->cbxDOS, kDosBoot},
                                                         {page_->cbxDestructive, kDestructive},
                                                         {page_->cbxTroj, kTrojan},
                                                         {page_->cbxStealth, kStealth},
                                                         {page_->cbxResident, kResident},
                                                         {page_->cbxEncrypted, kEncrypted},
                                                         {page_->cbxCommon, kCommon}};
        uint32_t flags = 0;
        for (const auto& [box, bit] : boxes)
            if (box->isChecked())
                flags |= bit;
        return flags;
    }
    // scrollTo comes first because a row outside the viewport has its visual rectangle outside it
    // too; the click then lands on the centre of the row, e.g. row 42 of the 350 names.
    void ClickLine(int row) {
        QListView* list = page_->lbxListNames;
        list->scrollTo(list->model()->index(row, 0));
        const QRect place = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }

    // Members are built in declaration order, so the drives and the engine objects exist before
    // window_ is constructed, and window_ is destroyed before them.
    test::ScratchDrives drives_;
    test::FakeEngine engine_;
    TfrmTools window_;
    TVirusListPage* page_ = nullptr;
};

// Five names are served, but the entry whose flags are 0x4000 alone never appears: the list shows
// four lines and the count labels say 4.
const test::FakeEngine::Names kNames = {{"Ada", kCom | kResident},
                                        {"A&B&C", kMasterBoot | kStealth | kCommon},
                                        {"Hidden", 0x4000},
                                        {"Brain", kDosBoot | kEncrypted},
                                        {"Cascade", kCom | kExe | kDestructive | kTrojan}};

TEST_F(VirusListPageTest, ListSelectionFlagsSearchAndType) {
    engine_.Serve(kNames);
    // Before the page is entered nothing has been read: the value labels show "xxx" and the timer
    // has not started.
    EXPECT_EQ(page_->lblNumOfViruses->text(), "xxx");
    EXPECT_FALSE(page_->tmrList->isActive());
    Show({EnterPage(),
          [this](QWidget*) {
              EXPECT_EQ(Lines(), QStringList({"Ada", "A&B&C", "Brain", "Cascade"}));
              EXPECT_EQ(SelectedRow(), 0);
              EXPECT_EQ(CheckedFlags(), kCom | kResident);
              EXPECT_EQ(page_->lblVirusName->text(), "4");
              EXPECT_EQ(page_->lblNumOfViruses->text(), "4");
              // The total is the sum of the two labels: 4 + 9 = 13.
              EXPECT_EQ(page_->lblMutations->text(), "9");
              EXPECT_EQ(page_->lblTotal->text(), "13");
              EXPECT_EQ(page_->lblTableVersion->text().toStdString(), ShortDateText(TablesDate));
              EXPECT_EQ(page_->imgList->parentWidget(), page_);
              EXPECT_TRUE(page_->tmrList->isActive());
              // Before the timer the label keeps the count.
              ClickLine(3);
              EXPECT_EQ(CheckedFlags(), kCom | kExe | kDestructive | kTrojan);
              EXPECT_EQ(page_->lblVirusName->text(), "4");
              return true;
          },
          test::WaitMs(30),
          [this](QWidget*) {
              EXPECT_FALSE(page_->tmrList->isActive());
              ClickLine(1);
              // The label shows each ampersand as text rather than taking it for a mnemonic
              // marker.
              EXPECT_EQ(page_->lblVirusName->text(), "A&B&C") << "every & as typed";
              EXPECT_EQ(CheckedFlags(), kMasterBoot | kStealth | kCommon);
              test::SaveScreenshot(&window_, "options_virus_list");

              // A flag box only shows: a click goes back at once, the list takes the focus.
              page_->ebxSearch->setFocus();
              // The click at x 6, half-way down, hits the box itself; the box stays unchecked and
              // the focus moves from the search field to the list.
              QTest::mouseClick(page_->cbxTroj, Qt::LeftButton, {},
                                QPoint(6, page_->cbxTroj->height() / 2));
              EXPECT_FALSE(page_->cbxTroj->isChecked());
              EXPECT_EQ(window_.focusWidget(), page_->lbxListNames);

              // The search selects as it is typed; Enter shows the entry and does not close.
              page_->ebxSearch->setFocus();
              // Typing "br" selects Brain at row 2, so the search matches the start of a name
              // without regard to case.
              QTest::keyClicks(page_->ebxSearch, "br");
              EXPECT_EQ(SelectedRow(), 2);
              EXPECT_EQ(page_->lblVirusName->text(), "Brain");
              // Return in the search field does not reach the OK button: the window stays open and
              // the focus goes to the list.
              QTest::keyClick(page_->ebxSearch, Qt::Key_Return);
              EXPECT_TRUE(window_.isVisible());
              EXPECT_EQ(window_.focusWidget(), page_->lbxListNames);

              // The focus coming from outside the page runs the entry step: the search
              // text is emptied and line 0 selected.
              window_.btnOK->setFocus();
              page_->lbxListNames->setFocus();
              EXPECT_EQ(page_->ebxSearch->text(), "");
              EXPECT_EQ(SelectedRow(), 0);

              // A type chosen from the keyboard filters the list.
              page_->cobVirusType->setFocus();
              // Down picks type 1, "BS viruses"; the two names left are those with kMasterBoot or
              // kDosBoot set, and the name label shows their count.
              QTest::keyClick(page_->cobVirusType, Qt::Key_Down);
              EXPECT_EQ(Lines(), QStringList({"A&B&C", "Brain"}));
              EXPECT_EQ(SelectedRow(), 0);
              EXPECT_EQ(page_->lblVirusName->text(), "2");
              // The combo keeps the focus after the filter is applied.
              EXPECT_EQ(window_.focusWidget(), page_->cobVirusType);
              return true;
          },
          [this](QWidget*) {
              QTest::mouseClick(window_.btnCancel, Qt::LeftButton);
              return true;
          }});
    // One start call for the whole test: entering the page, clicking, searching and filtering all
    // worked on the list read once.
    EXPECT_EQ(engine_.Calls(kFirst), 1);
}

// The window is opened again: the list read before shows at once, every type again, and
// the engine is not asked.
TEST_F(VirusListPageTest, SecondOpeningMakesNoEngineCall) {
    engine_.Serve(kNames);
    // End picks the last type, "In the Wild", leaving A&B&C, the only served name with kCommon
    // set.
    Show({EnterPage(), [this](QWidget*) {
              page_->cobVirusType->setFocus();
              QTest::keyClick(page_->cobVirusType, Qt::Key_End);
              EXPECT_EQ(Lines(), QStringList({"A&B&C"}));
              QTest::mouseClick(window_.btnCancel, Qt::LeftButton);
              return true;
          }});
    // The first opening reads the list once; with five names served the start and next calls come
    // to six, and that total must not grow later.
    const int calls = engine_.Calls(kFirst) + engine_.Calls(engine::SF_NEXT_NAME);
    EXPECT_EQ(calls, 6);
    // The second opening keeps the page it closed on but resets the type to index 0, so all four
    // names and the count 4 show again from the list kept since the first reading.
    Show({[this](QWidget*) {
              EXPECT_EQ(window_.pag1->currentWidget(), page_) << "opens on the page it closed on";
              EXPECT_EQ(page_->cobVirusType->currentIndex(), 0);
              EXPECT_EQ(Lines(), QStringList({"Ada", "A&B&C", "Brain", "Cascade"}));
              EXPECT_EQ(page_->lblNumOfViruses->text(), "4");
              // Leaving the page and entering it again does not read anew: four lines remain and
              // the call totals checked below stay the same.
              window_.pag1->setCurrentIndex(0);
              window_.pag1->setCurrentIndex(1);
              EXPECT_EQ(Lines().size(), 4);
              return true;
          },
          [this](QWidget*) {
              QTest::mouseClick(window_.btnCancel, Qt::LeftButton);
              return true;
          }});
    EXPECT_EQ(engine_.Calls(kFirst) + engine_.Calls(engine::SF_NEXT_NAME), calls);
}

// While the list is read, the window's events run every 100 lines: a click on a line
// works on the lines so far, while another page and another type are refused.
TEST_F(VirusListPageTest, WindowWorksWhileTheListIsRead) {
    // With 350 names the read passes several of its 100-line points, so the window has events to
    // handle while the list is still incomplete.
    engine_.Serve(test::NumberedNames(350));
    int rowsSeen = -1;
    bool tried = false;
    std::function<void()> duringRead;
    int tries = 0;
    // The function is held in a std::function captured by reference so it can post itself again;
    // each try waits for the next event pump, and after ten tries without ListBusy it gives up and
    // tried stays false.
    duringRead = [&] {
        if (!window_.State().ListBusy) {
            // Not reading yet (the cursor's own pump): try again at the next pump.
            if (++tries < 10)
                QMetaObject::invokeMethod(qApp, duringRead, Qt::QueuedConnection);
            return;
        }
        tried = true;
        rowsSeen = page_->lbxListNames->model()->rowCount();
        window_.pag1->setCurrentIndex(0);
        // While reading, the switch to tab 0 is refused and the page stays at 1.
        EXPECT_EQ(window_.pag1->currentIndex(), 1) << "no other page while reading";
        page_->cobVirusType->setFocus();
        QTest::keyClick(page_->cobVirusType, Qt::Key_Down);
        EXPECT_EQ(page_->cobVirusType->currentIndex(), 0) << "the type change is undone";
        ClickLine(42);
        // The click is recorded in the page's list state at once, although only 100 of the 350
        // rows are there yet.
        EXPECT_EQ(page_->List().Selected, 42);
    };
    // duringRead is queued before the page is entered, so it runs at one of the event pumps that
    // follow; until ListBusy is set it posts itself again.
    Show({[&](QWidget*) {
              QMetaObject::invokeMethod(qApp, duringRead, Qt::QueuedConnection);
              window_.pag1->setCurrentIndex(1);
              return true;
          },
          [&](QWidget*) {
              // This step returns false while the read is running and makes its checks only after
              // ListBusy has cleared.
              if (window_.State().ListBusy)
                  return false;
              EXPECT_TRUE(tried);
              EXPECT_EQ(rowsSeen, 100) << "the lines read so far are shown";
              EXPECT_EQ(page_->lbxListNames->model()->rowCount(), 350);
              EXPECT_EQ(SelectedRow(), 42) << "the line clicked meanwhile stays selected";
              EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the normal cursor again";
              QTest::mouseClick(window_.btnCancel, Qt::LeftButton);
              return true;
          }});
}

TEST_F(VirusListPageTest, ControlsCaptionsAndHelpContexts) {
    EXPECT_EQ(page_->objectName(), "tabList");
    EXPECT_EQ(window_.pag1->tabText(1), "Virus List");
    QStringList types;
    for (int i = 0; i < page_->cobVirusType->count(); ++i)
        types << page_->cobVirusType->itemText(i);
    EXPECT_EQ(types, QStringList({"All viruses", "BS viruses", "File viruses", "In the Wild"}));
    // Each label's buddy is its control, so the label's mnemonic moves the focus there.
    EXPECT_EQ(page_->lblVirusType->buddy(), page_->cobVirusType);
    EXPECT_EQ(page_->lblList->buddy(), page_->lbxListNames);
    EXPECT_EQ(page_->lblSearch->buddy(), page_->ebxSearch);
    // ClickFocus keeps the flag box out of the Tab order while a click can still focus it.
    EXPECT_EQ(page_->cbxCOM->focusPolicy(), Qt::ClickFocus) << "no tab stop";
    EXPECT_EQ(page_->tmrList->interval(), 10) << "1000 ms at a hundredth";
    for (QLabel* value :
         {page_->lblTableVersion, page_->lblNumOfViruses, page_->lblMutations, page_->lblTotal})
        EXPECT_EQ(value->text(), "xxx");

    std::vector<int32_t> opened;
    // The presenter records each context instead of opening help; it is reset to nullptr at the
    // end so no later test calls this closure after its captured vector is gone.
    platform::SetHelpPresenter(
        [&](const std::string&, int32_t context) { opened.push_back(context); });
    std::vector<QWidget*> controls = {
        page_->cobVirusType, page_->lbxListNames, page_->ebxSearch,   page_->cbxCOM,
        page_->cbxEXE,       page_->cbxMBR,       page_->cbxDOS,      page_->cbxDestructive,
        page_->cbxTroj,      page_->cbxStealth,   page_->cbxResident, page_->cbxEncrypted,
        page_->cbxCommon};
    // The window is shown and the page brought forward so the focused control receives the F1 key.
    window_.show();
    window_.pag1->setCurrentWidget(page_);
    for (QWidget* control : controls) {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_F1);
    }
    window_.hide();
    platform::SetHelpPresenter(nullptr);
    // One context per control, in the order of the controls list: the type combo, the list, the
    // search field, then the ten flag boxes.
    EXPECT_EQ(opened, (std::vector<int32_t>{521, 537, 536, 538, 540, 541, 542, 544, 543, 539, 545,
                                            546, 547}));
}

} // namespace
} // namespace wd::console
