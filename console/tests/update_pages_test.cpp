// The Internet and Update pages in the options window, offscreen: layout, help contexts,
// the source controls with their focus rule, the folder browser, and the CONFIGFILE mode.
#include "wd/console/update_pages.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "drive_fixture.h"
#include "forms_test_support.h"
#include "modal_driver.h"
#include "wd/common/paths.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/form_setup.h"
#include "wd/console/tools.h"

namespace wd::console {
namespace {

using test::ModalDriver;

// Index 0 is the tab the window holds before AddUpdatePages runs; the CONFIGFILE test expects that
// tab to stay visible while these two are hidden.
constexpr int kInternet = 1; // tab indexes with only these pages added
constexpr int kUpdate = 2;

// Each test gets drive Z mapped to the root, a fixed drive C, both global switches cleared and a
// freshly written C:\WARDMERE.CFG, so the window opens on a readable configuration file; Make then
// builds the window itself.
class UpdatePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        drives_.Map('Z', "/", "fixed");
        drives_.Add('C', "fixed");
        // SwitchCONFIGFILE and NoBitmaps are globals read when the pages are built, so they are
        // reset here and again in TearDown to keep one test's value out of the next.
        SwitchCONFIGFILE = false;
        NoBitmaps = false;
        ConfigRecord = FreshConfig();
        ConfigReadName = ConfigWriteName = "C:\\WARDMERE.CFG";
        TConfigRecord r = FreshConfig();
        ASSERT_TRUE(WriteConfigFile(ConfigWriteName, r));
    }
    void TearDown() override {
        SwitchCONFIGFILE = false;
        NoBitmaps = false;
    }

    // The window with both pages; the browser is a stand-in that answers Chosen.
    void Make() {
        TUpdateOutside outside;
        // Each call is logged as "caption|start" in browsed_ and answered with chosen_; an empty
        // chosen_ makes it return false, which the Browse test expects to leave the path text as
        // it was.
        outside.BrowseFolder = [this](const std::string& caption, const std::string& start,
                                      std::string& out) {
            browsed_.push_back(caption + "|" + start);
            out = chosen_;
            return !chosen_.empty();
        };
        // Assigning a new window destroys the previous one, so the layout test can call Make once
        // per NoBitmaps value and inspect pages built under the current setting.
        window_ = std::make_unique<TfrmTools>();
        AddUpdatePages(*window_, outside);
        // The pages are found by object name among the window's children; the raw pointers stay
        // valid while window_ owns the pages.
        internet_ = window_->findChild<TInternetPage*>("tabInternet");
        update_ = window_->findChild<TUpdatePage*>("tabUpdate");
        ASSERT_TRUE(internet_ && update_);
    }

    // The driver runs the steps while exec() blocks in the window's modal loop; afterwards every
    // step must have run and the driver must not report a timeout.
    void Show(std::deque<ModalDriver::Step> steps) {
        ModalDriver driver(std::move(steps));
        window_->exec();
        EXPECT_TRUE(driver.Finished());
        EXPECT_FALSE(driver.TimedOut());
    }

    test::ScratchDrives drives_;
    std::unique_ptr<TfrmTools> window_;
    TInternetPage* internet_ = nullptr;
    TUpdatePage* update_ = nullptr;
    std::vector<std::string> browsed_;
    std::string chosen_;
};

// With pictures the texts start at x 56, without at x 8; the download text fills the room up to
// the buttons at x 262 less an 8-pixel gap, so its width is 262 - 56 - 8 = 198 or 262 - 8 - 8 =
// 246.
TEST_F(UpdatePagesTest, LayoutCaptionsAndHelpContexts) {
    for (bool noBitmaps : {false, true}) {
        NoBitmaps = noBitmaps;
        Make();
        const int left = noBitmaps ? 8 : 56;
        for (QLabel* text : {internet_->lblDownload, internet_->lblNews}) {
            EXPECT_EQ(text->x(), left) << noBitmaps;
            EXPECT_LE(text->width(), 262 - left - 8) << noBitmaps;
            EXPECT_TRUE(text->wordWrap()) << noBitmaps;
        }
        EXPECT_EQ(internet_->lblDownload->width(), 262 - left - 8);
        EXPECT_EQ(internet_->btnDownload->x(), 262);
        EXPECT_EQ(internet_->btnNews->x(), 262);
        // isVisibleTo is measured against the page, so the check works although the window is
        // never shown in this test.
        EXPECT_EQ(internet_->imgDownload->isVisibleTo(internet_), !noBitmaps);
        EXPECT_EQ(internet_->imgNews->isVisibleTo(internet_), !noBitmaps);
        // The Update page's picture shows either way.
        EXPECT_TRUE(update_->imUpdDownload->isVisibleTo(update_));
    }
    EXPECT_EQ(window_->pag1->tabText(kInternet), "Internet");
    EXPECT_EQ(window_->pag1->tabText(kUpdate), "Update");
    EXPECT_EQ(internet_->grpDownload->title(), "Download");
    EXPECT_EQ(internet_->btnNews->text(), "News");
    EXPECT_EQ(update_->btnUpdate->text(), "&Update"); // its key is the control's name
    // Each pair holds a control and the help context HelpContextOf must report for it; the
    // diskette and path radio buttons, the path edit and the browse button all share 533.
    const std::pair<QWidget*, int32_t> help[] = {
        {internet_, 116},
        {internet_->grpDownload, 530},
        {internet_->btnDownload, 530},
        {internet_->grpNews, 531},
        {update_, 139},
        {update_->rbtFile, 548},
        {update_->rbtDiskette, 533},
        {update_->rbtPath, 533},
        {update_->ebxPath, 533},
        {update_->btnBrowseUpd, 533},
        {update_->btnUpdate, 534},
    };
    // The control's object name goes into the failure message so a wrong context points at its
    // control.
    for (const auto& [control, context] : help)
        EXPECT_EQ(HelpContextOf(control), context) << control->objectName().toStdString();
}

TEST_F(UpdatePagesTest, SourcesEnableThePathAndFocusIt) {
    Make();
    // The expected path is the program's own folder, from ExeRelPath("") passed through
    // DelBackslash so it carries no trailing backslash.
    const QString programFolder =
        QString::fromStdString(common::DelBackslash(common::ExeRelPath("")));
    Show({[&](QWidget*) {
              // Each opening: "from file", the program folder as path, both disabled.
              EXPECT_TRUE(update_->rbtFile->isChecked());
              EXPECT_EQ(update_->ebxPath->text(), programFolder);
              EXPECT_FALSE(update_->ebxPath->isEnabled());
              EXPECT_FALSE(update_->btnBrowseUpd->isEnabled());
              // The Update tab is brought forward first so the radio button is on screen and can
              // take the click and pass the focus on.
              window_->pag1->setCurrentIndex(kUpdate);
              // Choosing the path source enables the edit and the browse button; the next step,
              // run after the events are handled, expects the focus to have moved into the edit.
              QTest::mouseClick(update_->rbtPath, Qt::LeftButton);
              return true;
          },
          [&](QWidget*) {
              EXPECT_TRUE(update_->ebxPath->isEnabled());
              EXPECT_TRUE(update_->btnBrowseUpd->isEnabled());
              EXPECT_TRUE(update_->ebxPath->hasFocus());
              // Screenshots are taken here, while both pages are in a known state.
              test::SaveScreenshot(window_.get(), "options_update");
              QTest::mouseClick(update_->rbtDiskette, Qt::LeftButton);
              EXPECT_FALSE(update_->ebxPath->isEnabled());
              EXPECT_FALSE(update_->btnBrowseUpd->isEnabled());
              window_->pag1->setCurrentIndex(kInternet);
              test::SaveScreenshot(window_.get(), "options_internet");
              // reject ends exec, after which Show checks that every step ran.
              window_->reject();
              return true;
          }});
    // The next opening starts afresh.
    Show({[&](QWidget*) {
        EXPECT_TRUE(update_->rbtFile->isChecked());
        window_->reject();
        return true;
    }});
}

// The first browse answers nothing, so the text stays C:\START; the second answers C:\CHOSEN and
// replaces it. The focus was put on the Update button in between, and the next step expects it
// back in the path edit.
TEST_F(UpdatePagesTest, BrowseChangesThePathOnlyOnOk) {
    Make();
    Show({[&](QWidget*) {
              window_->pag1->setCurrentIndex(kUpdate);
              QTest::mouseClick(update_->rbtPath, Qt::LeftButton);
              update_->ebxPath->setText("C:\\START");
              chosen_.clear();
              update_->btnBrowseUpd->click();
              EXPECT_EQ(update_->ebxPath->text(), "C:\\START");
              update_->btnUpdate->setFocus();
              chosen_ = "C:\\CHOSEN";
              update_->btnBrowseUpd->click();
              EXPECT_EQ(update_->ebxPath->text(), "C:\\CHOSEN");
              return true;
          },
          [&](QWidget*) {
              EXPECT_TRUE(update_->ebxPath->hasFocus());
              window_->reject();
              return true;
          }});
    // Both calls start from C:\START because the first, left without a choice, did not change the
    // text.
    EXPECT_EQ(browsed_,
              (std::vector<std::string>{"Choose source|C:\\START", "Choose source|C:\\START"}));
}

// With the switch set before the window is built, both added tabs are hidden and only tab 0 is
// left to show.
TEST_F(UpdatePagesTest, BothPagesAreHiddenInConfigFileMode) {
    SwitchCONFIGFILE = true;
    Make();
    Show({[&](QWidget*) {
        EXPECT_FALSE(window_->pag1->isTabVisible(kInternet));
        EXPECT_FALSE(window_->pag1->isTabVisible(kUpdate));
        EXPECT_TRUE(window_->pag1->isTabVisible(0));
        window_->reject();
        return true;
    }});
}

} // namespace
} // namespace wd::console
