// TUpdateFrm offscreen: what it shows at creation, the font rule, that it starts the
// update once, when it is first shown, and how its buttons and closing end or hide it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "test_env.h"
#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/platform/drives.h"
#include "wd/updater/update_frm.h"

namespace wd::updater {
namespace {

namespace fs = std::filesystem;

class UpdateFrmTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(dir_ / "GLOBAL.INI",
                        "[WDFTP]\nUpdateHttp1=Notices.Example\\Up\nUpdateFtp1=ftp.example/\n");
    }
    void TearDown() override { common::FreeMessageTable(); }

    std::unique_ptr<TUpdateFrm> Make() {
        // A library that is not there: the update stops at its first step.
        return std::make_unique<TUpdateFrm>(platform::ToWindowsPath((dir_ / "wdftp.exe").string()),
                                            "WDFWUPD.EXE", (dir_ / "NONE.DLL").string());
    }

    test::TempDir dir_;
};

TEST_F(UpdateFrmTest, CaptionsAndTheStartingState) {
    auto form = Make();
    EXPECT_EQ(form->windowTitle(), "Automatic Update");
    EXPECT_EQ(form->BtnHide->text(), "&Hide");
    EXPECT_EQ(form->BtnCancel->text(), "&Cancel");
    EXPECT_EQ(form->LblLocation->text(), "Location:");
    EXPECT_EQ(form->LblSaving->text(), "Saving:");
    EXPECT_EQ(form->LblStatusCaption->text(), "Status:");
    for (QLabel* value : {form->LblRemoteFile, form->LblLocalFile, form->LblStatus})
        EXPECT_TRUE(value->text().isEmpty()) << value->objectName().toStdString();
    EXPECT_FALSE(form->ImgConnect->isVisibleTo(form.get()));
    EXPECT_EQ(form->ProgressBar->minimum(), 0);
    EXPECT_EQ(form->ProgressBar->maximum(), 100);
    EXPECT_EQ(form->font().pointSize(), 8);
    EXPECT_EQ(form->Machine().Settings().HttpSites,
              std::vector<std::string>{"notices.example/up/"});
}

TEST_F(UpdateFrmTest, JapaneseRaisesTheFontByOne) {
    common::MessageTable = common::ParseMessageTable("Interface Language  JAPANESE\n");
    EXPECT_EQ(Make()->font().pointSize(), 9);
}

TEST_F(UpdateFrmTest, TheUpdateStartsWhenTheWindowIsFirstShown) {
    auto form = Make();
    form->show();
    QTimer::singleShot(50, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_EQ(form->LblStatus->text(), "Failed (DLL) !");
    EXPECT_EQ(form->LblRemoteFile->text(), "http://notices.example/up/update.txt");
    EXPECT_TRUE(form->ImgConnect->isVisible());
    EXPECT_TRUE(form->TmrConnect->isActive());
    EXPECT_FALSE(form->TmrClose->isActive());
    // Cancel ends the program.
    int ended = -1;
    QTimer::singleShot(0, form->BtnCancel, &QPushButton::click);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });
    ended = QCoreApplication::exec();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(form->LblStatus->text(), "Disconnecting...");
}

TEST_F(UpdateFrmTest, HideMinimisesAndClosingTheWindowEndsTheProgram) {
    auto form = Make();
    form->show();
    form->BtnHide->click();
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
    // Closing ends the program even while the update still waits (no timer would).
    QTimer::singleShot(0, form.get(), [&form] { form->close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
} // namespace wd::updater
