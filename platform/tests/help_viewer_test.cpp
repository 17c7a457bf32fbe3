/*
 * Checks the help viewer that ShowHelp opens: it loads an HTML help file, takes the window title
 * from the file's title and scrolls to the anchor named by the context number. The tests reach the
 * viewer through HelpViewer and its child browser named txtHelp. They pump events before reading
 * the scroll bar and close the viewer at the end of each test. A missing file must fail with
 * ERROR_FILE_NOT_FOUND, and a presenter or a log set by the caller takes the request instead of
 * the window. The viewer is modal when asked for from inside a modal window and an ordinary window
 * otherwise.
 */
#include "wd/platform/help.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <cstdlib>
#include <vector>

#include "test_env.h"
#include "wd/platform/errors.h"

namespace wd::platform {
namespace {

// A help file whose topic 40 lies far below the start, so opening it scrolls.
std::string LongHelp() {
    std::string html = "<html><head><title>Console help</title></head><body>"
                       "<h1><a name=\"1\"></a>Contents</h1>";
    // Two hundred paragraphs ahead of the anchor push it far enough down that scrolling to it
    // leaves the bar well above 100.
    for (int i = 0; i < 200; ++i)
        html += "<p>Filler paragraph " + std::to_string(i) + "</p>";
    html += "<h2><a name=\"40\"></a>Options</h2><p>The options window.</p>";
    for (int i = 0; i < 200; ++i)
        html += "<p>More " + std::to_string(i) + "</p>";
    return html + "</body></html>";
}

QTextBrowser* Browser() {
    // Null when no viewer has been made yet, so callers can check before use.
    return HelpViewer() ? HelpViewer()->findChild<QTextBrowser*>("txtHelp") : nullptr;
}

TEST(HelpViewer, OpensAtTheAnchorOfTheContext) {
    test::TempDir dir;
    test::WriteFile(dir / "wdfw.HLP", LongHelp());
    const std::string file = (dir / "wdfw.HLP").string();

    // Topic 1 is the first heading, so it shows the start as well.
    struct Case {
        int32_t context;
        bool farDown;
    } cases[] = {{40, true}, {0, false}, {40, true}, {777, false}, {1, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ShowHelp(file, c.context)) << c.context;
        // Lets the viewer lay out and scroll before the scroll bar is read.
        QApplication::processEvents();
        ASSERT_NE(Browser(), nullptr);
        EXPECT_TRUE(HelpViewer()->isVisible());
        EXPECT_EQ(HelpViewer()->windowTitle(), "Console help");
        // A value above 100 stands for being scrolled away from the top.
        EXPECT_EQ(Browser()->verticalScrollBar()->value() > 100, c.farDown) << c.context;
    }
    HelpViewer()->close();
}

TEST(HelpViewer, WindowsFormPathThroughTheDriveTable) {
    test::TempDir dir;
    test::WriteFile(dir / "help" / "WDFW.HLP", LongHelp());
    // Every host path is reachable through Z:.
    std::string windowsPath = "Z:" + (dir / "help" / "wdfw.hlp").string();
    // Turns the host separators into backslashes, so the path has the full Windows form.
    for (auto& ch : windowsPath)
        if (ch == '/')
            ch = '\\';
    ASSERT_TRUE(ShowHelp(windowsPath, 40));
    QApplication::processEvents();
    EXPECT_GT(Browser()->verticalScrollBar()->value(), 100);
    HelpViewer()->close();
}

TEST(HelpViewer, MissingFileShowsNothing) {
    test::TempDir dir;
    QWidget* before = HelpViewer();
    // The viewer may already exist from an earlier test, so the check is that the failure leaves
    // its visibility as it was.
    const bool wasVisible = before && before->isVisible();
    EXPECT_FALSE(ShowHelp((dir / "none.HLP").string(), 40));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HelpViewer() && HelpViewer()->isVisible(), wasVisible);
}

TEST(HelpViewer, PresenterAndLogTakeTheRequest) {
    std::vector<std::pair<std::string, int32_t>> seen;
    // The presenter captures seen by reference; it is reset to null at the end so later ShowHelp
    // calls do not reach the local vector.
    SetHelpPresenter([&](const std::string& f, int32_t c) { seen.emplace_back(f, c); });
    // With a presenter set, ShowHelp succeeds even though no file exists at that path.
    EXPECT_TRUE(ShowHelp("C:\\WDFW.HLP", 23));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "C:\\WDFW.HLP");
    EXPECT_EQ(seen[0].second, 23);

    test::TempDir dir;
    const std::string log = (dir / "help.log").string();
    // While WD_HELP_LOG is set, each request is appended as path, tab, context and newline, and
    // the presenter is not called.
    setenv("WD_HELP_LOG", log.c_str(), 1);
    EXPECT_TRUE(ShowHelp("C:\\WDFW.HLP", 40));
    EXPECT_TRUE(ShowHelp("C:\\WDFW.HLP", 0));
    unsetenv("WD_HELP_LOG");
    EXPECT_EQ(seen.size(), 1u) << "the log comes before the presenter";
    EXPECT_EQ(test::ReadFile(dir / "help.log"), "C:\\WDFW.HLP\t40\nC:\\WDFW.HLP\t0\n");
    SetHelpPresenter(nullptr);
}

// Help asked for from inside a modal window: the viewer must take input (be modal
// itself) and ShowHelp must return at once.
TEST(HelpViewer, UsableFromAModalWindow) {
    test::TempDir dir;
    test::WriteFile(dir / "wdfw.HLP", LongHelp());
    QDialog dialog;
    bool returned = false;
    bool modal = false;
    // A zero-delay timer fires once dialog.exec has started its event loop, so ShowHelp runs while
    // the dialog is the modal window.
    QTimer::singleShot(0, &dialog, [&] {
        returned = ShowHelp((dir / "wdfw.HLP").string(), 40);
        // Either of Qt's two forms of modality counts.
        modal = HelpViewer()->isModal() || HelpViewer()->windowModality() != Qt::NonModal;
        QApplication::processEvents();
        // A disabled viewer would mean the dialog's modality blocks its input.
        EXPECT_FALSE(HelpViewer()->testAttribute(Qt::WA_Disabled));
        HelpViewer()->close();
        dialog.accept();
    });
    // Ends the dialog with Rejected if the first callback never finishes, so the test fails
    // instead of hanging.
    QTimer::singleShot(5000, &dialog, [&] { dialog.reject(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(modal);
    // Opened again without a modal window, it is an ordinary window.
    ASSERT_TRUE(ShowHelp((dir / "wdfw.HLP").string(), 0));
    EXPECT_EQ(HelpViewer()->windowModality(), Qt::NonModal);
    HelpViewer()->close();
}

} // namespace
} // namespace wd::platform
