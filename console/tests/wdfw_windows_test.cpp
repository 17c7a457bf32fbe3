// The main window, the opening clip's window and the real-time protection window,
// offscreen in this process, with stand-ins for the windows they open, the clip player
// and the protection service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "modal_driver.h"
#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/console/aviopen.h"
#include "wd/console/config_file.h"
#include "wd/console/onlinefw.h"
#include "wd/console/wdfwu.h"
#include "wd/platform/help.h"
#include "wdfw_folder.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
using wd::test::ModalDriver;
using wd::test::ScriptedBoxes;

// Saves a picture of the widget as "<name>.png" in the screenshot folder. A failed save is only an
// EXPECT failure, so the test goes on.
void Screenshot(QWidget* w, const std::string& name) {
    EXPECT_TRUE(w->grab().save(
        QString::fromStdString((wd::test::ScreenshotDir() / (name + ".png")).string())));
}

// Compares the labels' pixmaps as images, pixel by pixel. Two labels loaded with the same picture
// match even when their pixmaps are separate objects.
bool SamePicture(const QLabel* a, const QLabel* b) {
    return a->pixmap().toImage() == b->pixmap().toImage();
}

// The table sets out the caption rules UnderlinedCaption must keep. A single '&' underlines the
// next character. "&&" is a literal ampersand, escaped as "&amp;". Only the first accelerator is
// underlined, so the second '&' in "&A&B" is dropped. HTML-special characters are escaped. A
// trailing '&' with nothing after it stays as a literal ampersand.
TEST(MainWindow, CaptionsShowTheirAcceleratorUnderlined) {
    struct Case {
        const char* caption;
        const char* html;
    } cases[] = {
        {"&Protect System", "<u>P</u>rotect System"},
        {"E&xit", "E<u>x</u>it"},
        {"Save && Exit", "Save &amp; Exit"},
        {"&A&B", "<u>A</u>B"},
        {"<b>&x", "&lt;b&gt;<u>x</u>"},
        {"Trailing&", "Trailing&amp;"},
    };
    // Streaming the caption names the failing case in the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(UnderlinedCaption(c.caption).toStdString(), c.html) << c.caption;
}

// The form gets two plain dialogs, named "online" and "tools", as the windows its buttons open.
// Its exit callback only counts how often it is called.
class MainWindowTest : public ::testing::Test {
protected:
    // Opened reports the object names set here. The form must be active before the test starts, so
    // that simulated mouse and key input reaches it.
    void SetUp() override {
        online.setObjectName("online");
        tools.setObjectName("tools");
        form.SetWindows(&online, &tools);
        form.SetExit([this] { ++exits; });
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // Clears the program-wide cursor, so that a hand cursor left by a hover in one test is not
    // still set for the next.
    void TearDown() override { SetProgramCursor(false); }

    // Runs Act; the window it opens (if any) is closed by the driver after noting it.
    std::string Opened(const std::function<void()>& act) {
        std::string seen;
        bool mainHidden = false;
        // The step notes which window appeared and whether the main form was hidden at that
        // moment, then closes that window so that act() returns.
        ModalDriver driver({[&](QWidget* w) {
            seen = w->objectName().toStdString();
            mainHidden = !form.isVisible();
            w->close();
            return true;
        }});
        act();
        // Gives the event loop a short time so the form can show itself again before visibility is
        // checked.
        QTest::qWait(20);
        EXPECT_FALSE(driver.TimedOut());
        // These checks apply only when a window appeared. The exit cases open none, so the form is
        // never hidden for them.
        if (!seen.empty()) {
            EXPECT_TRUE(mainHidden);
            EXPECT_TRUE(form.isVisible());
        }
        return seen;
    }

    QDialog online, tools;
    TMainForm form;
    int exits = 0;
};

// Each case goes through Opened and counts exit calls. The button cases use the accelerator
// buttons, the others click the text labels. A right click on Exit must neither open anything nor
// exit.
TEST_F(MainWindowTest, TextsAndTheirButtonsOpenTheirWindows) {
    struct Case {
        const char* what;
        std::function<void(TMainForm&)> act;
        std::string opened;
        int exits;
    } cases[] = {
        // The hidden buttons carry the accelerators (the program's own run presses them
        // with Alt and the letter).
        {"btnOnline", [](TMainForm& f) { f.btnOnline->click(); }, "online", 0},
        {"btnTools", [](TMainForm& f) { f.btnTools->click(); }, "tools", 0},
        {"btnExit", [](TMainForm& f) { f.btnExit->click(); }, "", 1},
        {"click Protect", [](TMainForm& f) { QTest::mouseClick(f.lblOnline, Qt::LeftButton); },
         "online", 0},
        {"click ToolBox", [](TMainForm& f) { QTest::mouseClick(f.lblTools, Qt::LeftButton); },
         "tools", 0},
        {"click Exit", [](TMainForm& f) { QTest::mouseClick(f.lblExit, Qt::LeftButton); }, "", 1},
        {"right click Exit", [](TMainForm& f) { QTest::mouseClick(f.lblExit, Qt::RightButton); },
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter is reset and the form is reactivated for every case, because the dialog
        // closed in the previous case may have taken activation away.
        exits = 0;
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        EXPECT_EQ(Opened([&] { c.act(form); }), c.opened);
        EXPECT_EQ(exits, c.exits);
    }
    Screenshot(&form, "main_window_inprocess");
}

// Hovering a text label installs the hand cursor as the application override cursor. The check
// compares pixmap cache keys against HandCursor(). The override must still be set inside the modal
// window opened by the click. Moving onto the main picture at (20, 230) must remove it completely.
TEST_F(MainWindowTest, TheHandCursorIsTheWholeProgramsUntilThePicture) {
    QTest::mouseMove(form.lblTools);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    const qint64 hand = HandCursor().pixmap().cacheKey();
    EXPECT_EQ(QGuiApplication::overrideCursor()->pixmap().cacheKey(), hand);
    bool handInside = false;
    ModalDriver driver({[&](QWidget* w) {
        handInside = QGuiApplication::overrideCursor() &&
                     QGuiApplication::overrideCursor()->pixmap().cacheKey() == hand;
        w->close();
        return true;
    }});
    QTest::mouseClick(form.lblOnline, Qt::LeftButton);
    EXPECT_TRUE(handInside);
    QTest::mouseMove(form.imgMain, {20, 230});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ScriptedBoxes records message boxes instead of showing them, so each step can assert on
// boxes.shown.
TEST_F(MainWindowTest, TheAboutBoxWantsTheRightButtonHeldForTwoTicks) {
    ScriptedBoxes boxes;
    // Left button: nothing starts.
    QTest::mousePress(form.lblAbout, Qt::LeftButton);
    EXPECT_FALSE(form.tmrAbout->isActive());
    QTest::mouseRelease(form.lblAbout, Qt::LeftButton);
    // Released before the second tick, or the mouse over the picture: stopped.
    QTest::mousePress(form.lblAbout, Qt::RightButton);
    EXPECT_TRUE(form.tmrAbout->isActive());
    QTest::mouseRelease(form.lblAbout, Qt::RightButton);
    EXPECT_FALSE(form.tmrAbout->isActive());
    QTest::mousePress(form.lblAbout, Qt::RightButton);
    QTest::mouseMove(form.imgMain, {200, 20});
    EXPECT_FALSE(form.tmrAbout->isActive());
    EXPECT_TRUE(boxes.shown.empty());
    // Held: one box after the second tick, and the timer stops.
    QTest::mousePress(form.lblAbout, Qt::RightButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 2000));
    QTest::qWait(50);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "About!");
    EXPECT_EQ(boxes.shown[0].kind, platform::DIALOG_INFORMATION);
    EXPECT_EQ(form.AboutTicks, 2);
    EXPECT_FALSE(form.tmrAbout->isActive());
}

// A player whose answers the test sets.
class StandInPlayer : public ClipPlayer {
public:
    // opens is what Open returns, and duration is what DurationMs reports, with -1 meaning no
    // length is known.
    bool opens = true;
    qint64 duration = -1;
    int endsAfterMs = -1; // -1: never reports the end
    // These count the calls to Open and Play, so the test can check the window opened the clip
    // only when the file exists and played it once on show.
    int opened = 0, played = 0;
    bool Open(const QString&) override {
        ++opened;
        return opens;
    }
    void Play(QWidget*) override {
        ++played;
        // The single shot uses the player as its context object, so Finished is not emitted once
        // the player is gone. The Finished signal alone tells the window that the clip has ended.
        if (endsAfterMs >= 0)
            QTimer::singleShot(endsAfterMs, this, [this] { emit Finished(); });
    }
    qint64 DurationMs() const override { return duration; }
};

// Each case sets what the player answers and how long FormHide may take. In "no file" the path
// does not exist, so the player is never asked to open it. In "refused by the player" it is asked
// once and says no. Both are unplayable and hide at once. In the never-ending cases only the time
// bound ends the wait, so Done stays 0 and hiding still takes at least minMs.
TEST(ClipWindow, HidingWaitsForTheEndOfTheClipBoundedByItsLength) {
    wd::test::TempDir dir;
    const std::string clip = (dir / "OPEN.AVI").string();
    wd::test::WriteFile(clip, "clip");
    struct Case {
        const char* what;
        std::string file;
        bool opens;
        qint64 duration;
        int endsAfterMs;
        uint8_t playable;
        uint8_t done;
        int minMs, maxMs; // how long hiding took
    } cases[] = {
        {"no file", (dir / "NONE.AVI").string(), true, -1, 0, 0, 0, 0, 1000},
        {"refused by the player", clip, false, -1, 0, 0, 0, 0, 1000},
        // A clip of ten seconds (a tenth at this scale) ends while the program waits.
        {"ends", clip, true, 10000, 60, 1, 1, 50, 2000},
        // The end never comes: its length plus two seconds, scaled.
        {"never ends, length known", clip, true, 1000, -1, 1, 0, 25, 2000},
        {"never ends, length unknown", clip, true, -1, -1, 1, 0, 280, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = std::make_unique<StandInPlayer>();
        player->opens = c.opens;
        player->duration = c.duration;
        player->endsAfterMs = c.endsAfterMs;
        // p keeps access to the counters after the unique_ptr is moved into the window. It is only
        // used in this iteration, while window still exists.
        StandInPlayer* p = player.get();
        TfrmAviOpen window(std::move(player), c.file);
        EXPECT_EQ(window.Playable, c.playable);
        EXPECT_EQ(p->opened, c.file == clip ? 1 : 0);
        QElapsedTimer clock;
        clock.start();
        // Playing starts from show, so unplayable windows are never shown and must not call Play.
        if (window.Playable) {
            window.show();
            EXPECT_EQ(p->played, 1);
            if (c.done)
                Screenshot(&window, "opening_clip_window");
        }
        // The clock started before show, so the measured time covers playing plus the wait inside
        // FormHide.
        window.FormHide();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.Done, c.done);
        EXPECT_GE(clock.elapsed(), c.minMs);
        EXPECT_LE(clock.elapsed(), c.maxMs);
    }
}

class OnlineWindowTest : public ::testing::Test {
protected:
    // The record is reset and both config file names point into the temporary folder, so no test
    // touches a real configuration. Help requests are recorded by context number, and TearDown
    // puts the previous presenter back.
    void SetUp() override {
        ConfigRecord = FreshConfig();
        ConfigReadName = ConfigWriteName = (dir / "WARDMERE.Cfg").string();
        previousHelp = platform::SetHelpPresenter(
            [this](const std::string&, int32_t context) { help.push_back(context); });
    }
    void TearDown() override { platform::SetHelpPresenter(previousHelp); }

    // The service state is read from the fixture each time it is asked, so a case can set
    // serviceState before building the window. Every command is recorded and reported as
    // successful. Editing extensions always sets EXE and COM on the record it is given.
    OnlineServices Services() {
        OnlineServices s;
        s.serviceState = [this] { return serviceState; };
        s.serviceCommand = [this](int32_t c) {
            commands.push_back(c);
            return true;
        };
        s.editExtensions = [](TConfigRecord& r) {
            SetRtExtensions(r, {"EXE", "COM"});
            return true;
        };
        return s;
    }

    // Shows the window modally and runs the steps in it.
    int Exec(TfrmOnline& window, std::deque<ModalDriver::Step> steps) {
        // The driver runs its steps while exec() is inside its own event loop. If it reports no
        // timeout, every step ran before the dialog closed.
        ModalDriver driver(std::move(steps));
        const int result = window.exec();
        EXPECT_FALSE(driver.TimedOut());
        return result;
    }

    wd::test::TempDir dir;
    ServiceState serviceState = ServiceState::On;
    std::vector<int32_t> commands;
    std::vector<int32_t> help;
    platform::HelpPresenter previousHelp;
};

// The file on disk starts with only kMailDeleteFile set, so the window opens with "delete file"
// ticked, "delete attachment" greyed out and the first mail picture. Clicking changes each picture
// index from 0 to 1 to 3. After the steps, the saved record must hold exactly what was changed,
// and exactly one service command must have been sent.
TEST_F(OnlineWindowTest, ControlsFollowTheRulesAndEnterSaves) {
    TConfigRecord r = FreshConfig();
    r.MailFlags = kMailDeleteFile;
    ASSERT_TRUE(WriteConfigFile(ConfigWriteName, r));
    TfrmOnline window(Services());
    const int result =
        Exec(window, {[&](QWidget*) {
                          EXPECT_TRUE(window.cbxDelFile->isChecked());
                          EXPECT_FALSE(window.cbxDelAtt->isEnabled());
                          EXPECT_TRUE(SamePicture(window.imgMailFile, window.imgMail[0]));
                          EXPECT_EQ(window.cobEvent->count(), 4);
                          EXPECT_EQ(window.cobEvent->currentIndex(), 0);
                          EXPECT_TRUE(window.cbxRemove->isEnabled());
                          EXPECT_FALSE(window.ebxBackupDir->isEnabled());
                          window.PageControl1->setCurrentIndex(1);
                          window.cbxDelFile->click();
                          EXPECT_TRUE(window.cbxDelAtt->isEnabled());
                          EXPECT_FALSE(window.cbxDelAtt->isChecked());
                          EXPECT_TRUE(SamePicture(window.imgMailFile, window.imgMail[1]));
                          window.cbxDelAtt->click();
                          EXPECT_TRUE(SamePicture(window.imgMailFile, window.imgMail[3]));
                          Screenshot(&window, "online_window_mail");
                          return true;
                      },
                      // The animation runs: a frame is shown.
                      [&](QWidget*) { return !window.imgMailAni->pixmap().isNull(); },
                      [&](QWidget*) {
                          window.PageControl1->setCurrentIndex(2);
                          window.cobEvent->setCurrentIndex(2);
                          // setCurrentIndex does not emit activated, which Qt sends only for user
                          // choices, so the signal is emitted by hand to run the window's handler.
                          emit window.cobEvent->activated(2);
                          EXPECT_FALSE(window.cbxRemove->isEnabled());
                          window.cbxBackup->setFocus();
                          window.cbxBackup->click();
                          EXPECT_TRUE(window.ebxBackupDir->isEnabled());
                          window.ebxBackupDir->setText("C:\\");
                          window.cbxReturn->setFocus();
                          QTest::keyClick(window.cbxReturn, Qt::Key_Space);
                          EXPECT_TRUE(window.cbxReturn->isChecked());
                          Screenshot(&window, "online_window_reaction");
                          // Enter on the box that has the focus presses OK.
                          QTest::keyClick(window.cbxReturn, Qt::Key_Return);
                          return true;
                      }});
    EXPECT_EQ(result, QDialog::Accepted);
    TConfigRecord saved{};
    ASSERT_TRUE(ReadConfigFile(ConfigWriteName, saved));
    EXPECT_EQ(uint16_t(saved.MailFlags), kMailDeleteAttachment);
    EXPECT_EQ(uint16_t(saved.ReactionFlags), 8 | kReactKeepBackup);
    EXPECT_EQ(FieldText(saved.BackupFolder), "C:\\");
    EXPECT_EQ(commands, (std::vector<int32_t>{4}));
}

// The switch draws the state the service answered, and a grey switch while nobody said
// it, also behind the opening's warning; pressed, it shows what it will send.
TEST_F(OnlineWindowTest, TheSwitchDrawsOnlyAStateSomebodyReported) {
    struct Case {
        ServiceState answer;
        int opened, pressed; // imgShulter0, imgShulter1, or -1 for imgShulterUnknown
    } cases[] = {
        {ServiceState::On, 1, 0},
        {ServiceState::Off, 0, 1},
        {ServiceState::NoAnswer, -1, 1},
    };
    for (const Case& c : cases) {
        serviceState = c.answer;
        TfrmOnline window(Services());
        // Renders the button's icon at 45×45 and compares it with the stored picture. Both are
        // converted to ARGB32 first, so only a difference in pixels counts as a mismatch.
        auto shows = [&window](int picture) {
            const QLabel* store =
                picture < 0 ? window.imgShulterUnknown : window.imgShulter[std::size_t(picture)];
            const QImage drawn = window.btnShulter->icon().pixmap(45, 45).toImage();
            return drawn.convertToFormat(QImage::Format_ARGB32) ==
                   store->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        };
        bool behindWarning = false;
        const platform::DialogPresenter previous =
            platform::SetDialogPresenter([&](const platform::DialogRequest& r) -> uint32_t {
                if (r.kind == platform::DIALOG_WARNING)
                    behindWarning = shows(-1);
                return r.kind == platform::DIALOG_CONFIRMATION ? platform::DIALOG_YES
                                                               : platform::DIALOG_OK;
            });
        const int result = Exec(window, {[&](QWidget*) {
                                    EXPECT_TRUE(shows(c.opened)) << int(c.answer);
                                    window.btnShulter->click(); // "VerifyShulter": Yes
                                    EXPECT_TRUE(shows(c.pressed)) << int(c.answer);
                                    window.btnCancel->click();
                                    return true;
                                }});
        platform::SetDialogPresenter(previous);
        EXPECT_EQ(result, QDialog::Rejected);
        // Only NoAnswer requires that a warning came while the grey switch was shown.
        if (c.answer == ServiceState::NoAnswer) {
            EXPECT_TRUE(behindWarning);
        }
    }
}

// Extensions, backup folder and help are all changed, then Escape rejects the dialog. The global
// record must keep no extensions and the default backup folder. No command may be sent and no
// config file may be written. Help must be asked for exactly once, with context 23.
TEST_F(OnlineWindowTest, EscapeLeavesTheRecordAsItWasAndHelpOpensItsTopic) {
    TfrmOnline window(Services());
    ScriptedBoxes boxes;
    const int result = Exec(window, {[&](QWidget*) {
                                window.btnExt->click();
                                window.PageControl1->setCurrentIndex(2);
                                window.ebxBackupDir->setText("C:\\ELSEWHERE");
                                window.btnHelp->click();
                                QTest::keyClick(&window, Qt::Key_Escape);
                                return true;
                            }});
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(boxes.shown.size(), 1u); // "Getting slower"
    EXPECT_EQ(RtExtensionCount(ConfigRecord), 0u);
    EXPECT_EQ(FieldText(ConfigRecord.BackupFolder), "C:\\VIRUSES");
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(help, std::vector<int32_t>{23});
    EXPECT_FALSE(fs::exists(dir / "WARDMERE.Cfg"));
}

} // namespace
} // namespace wd::console
