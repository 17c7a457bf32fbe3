// The Password page in the options window, offscreen: its edits, its error on OK, and a
// password it sets taken by the start-up prompt.
#include "wd/console/password_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "drive_fixture.h"
#include "forms_test_support.h"
#include "modal_driver.h"
#include "scripted_boxes.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/engine_binding.h"
#include "wd/console/getpass.h"
#include "wd/console/tools.h"
#include "wd/console/virus_list_page.h"

namespace wd::console {
namespace {

using test::ModalDriver;

class PasswordPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        drives_.Map('Z', "/", "fixed");
        drives_.Add('C', "fixed");
        SwitchCONFIGFILE = false;
        EngineReady = false;
        ConfigRecord = FreshConfig();
        ConfigReadName = ConfigWriteName = "C:\\WARDMERE.CFG";
        TConfigRecord r = FreshConfig();
        SetFieldText(r.LogFile, "C:\\REPORT.LOG");
        ASSERT_TRUE(WriteConfigFile(ConfigWriteName, r));
        AddVirusListPage(window_);
        page_ = AddPasswordPage(window_);
    }

    int Show(std::deque<ModalDriver::Step> steps) {
        ModalDriver driver(std::move(steps));
        const int result = window_.exec();
        EXPECT_TRUE(driver.Finished());
        EXPECT_FALSE(driver.TimedOut());
        return result;
    }
    static void Type(QLineEdit* edit, const char* text) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }

    test::ScratchDrives drives_;
    TfrmTools window_;
    TPasswordPage* page_ = nullptr;
};

TEST_F(PasswordPageTest, ControlsAndEdits) {
    EXPECT_EQ(page_->objectName(), "tabPassword");
    EXPECT_EQ(window_.pag1->tabText(2), "Password");
    EXPECT_EQ(page_->lblWarn1->text(), "Keep the password in a safe place:");
    EXPECT_EQ(page_->cbxNeedPW->text(), "Protect with PW");
    EXPECT_FALSE(page_->imgWarn->pixmap().isNull());
    for (QLineEdit* edit : {page_->ebxOld, page_->ebxNew, page_->ebxVerify}) {
        EXPECT_EQ(edit->maxLength(), 8);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    }
    Show({[this](QWidget*) {
        window_.pag1->setCurrentWidget(page_);
        // Nothing stored: no old password, and new ones only with the box checked.
        EXPECT_FALSE(page_->ebxOld->isEnabled());
        EXPECT_FALSE(page_->lblOld->isEnabled());
        EXPECT_FALSE(page_->ebxNew->isEnabled());
        EXPECT_FALSE(page_->lblVerify->isEnabled());
        QTest::mouseClick(page_->cbxNeedPW, Qt::LeftButton, {},
                          QPoint(6, page_->cbxNeedPW->height() / 2));
        EXPECT_TRUE(page_->ebxNew->isEnabled());
        EXPECT_TRUE(page_->lblVerify->isEnabled());
        // The case stays as typed; a character that is not printable ASCII is
        // refused, and a ninth is not taken.
        Type(page_->ebxNew, "Se");
        QTest::sendKeyEvent(QTest::Click, page_->ebxNew, Qt::Key_unknown,
                            QString::fromUtf8("\xc3\xa4"), Qt::NoModifier);
        Type(page_->ebxNew, "cret 1~X");
        EXPECT_EQ(page_->ebxNew->text(), "Secret 1");
        EXPECT_EQ(page_->Password().ebxNew, "Secret 1");
        test::SaveScreenshot(&window_, "options_password");
        QTest::mouseClick(window_.btnCancel, Qt::LeftButton);
        return true;
    }});
}

// A mismatch found by OK on the Options page: the Password page comes to the front with
// the box, the edit has the focus with its text selected, and the window stays open; the
// report setting changed meanwhile is saved all the same. Set right, the password opens
// the start-up prompt typed in any case.
TEST_F(PasswordPageTest, ErrorOnOkThenAPasswordThePromptTakes) {
    test::ScriptedBoxes boxes;
    const int result = Show({[this](QWidget*) {
                                 window_.pag1->setCurrentWidget(page_);
                                 page_->cbxNeedPW->setChecked(true);
                                 Type(page_->ebxNew, "secret");
                                 Type(page_->ebxVerify, "Secret");
                                 window_.pag1->setCurrentIndex(0);
                                 window_.cbxReport->setChecked(false);
                                 QTest::mouseClick(window_.btnOK, Qt::LeftButton);
                                 EXPECT_TRUE(window_.isVisible());
                                 EXPECT_EQ(window_.pag1->currentWidget(), page_);
                                 EXPECT_EQ(window_.focusWidget(), page_->ebxNew);
                                 EXPECT_EQ(page_->ebxNew->selectedText(), "secret");
                                 return true;
                             },
                             [&](QWidget*) {
                                 EXPECT_EQ(boxes.shown.size(), 1u);
                                 TConfigRecord saved{};
                                 EXPECT_TRUE(ReadConfigFile(ConfigWriteName, saved));
                                 EXPECT_EQ(saved.ReportMode, 0);
                                 EXPECT_EQ(saved.PasswordRequired, 0);
                                 page_->ebxVerify->clear();
                                 Type(page_->ebxVerify, "secret");
                                 QTest::mouseClick(window_.btnOK, Qt::LeftButton);
                                 return true;
                             }});
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Password mismatch!");

    ConfigRecord = FreshConfig();
    ASSERT_TRUE(ReadConfigFile(ConfigWriteName, ConfigRecord));
    EXPECT_EQ(ConfigRecord.PasswordRequired, 1);
    ModalDriver prompt({[](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("ebxPass");
        QTest::keyClicks(edit, "sEcReT");
        w->findChild<QPushButton*>("btnOK")->click();
        return true;
    }});
    EXPECT_TRUE(StartupPassword());
    EXPECT_TRUE(prompt.Finished());
}

} // namespace
} // namespace wd::console
