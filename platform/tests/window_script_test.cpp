// The window-script driver against windows of the test itself.
#include "wd/platform/window_script.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace wd::platform {
namespace {

// True only when some log line equals the given line exactly; a line that merely starts with it
// does not count, so every check below matches whole log lines.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The steps file and the log of the driver that InstallWindowScript installs next.
void UseScript(const wd::test::TempDir& scratch, const char* deadlineMs = "60000") {
    // The overwrite flag 1 replaces any values an earlier test in the same process set, so each
    // test points the driver at its own scratch steps and log.
    setenv("WD_WINDOW_SCRIPT", (scratch / "steps").c_str(), 1);
    setenv("WD_WINDOW_LOG", (scratch / "log").c_str(), 1);
    // The deadline is passed as milliseconds in text. The 60000 default keeps it out of the way of
    // every test except the deadline test, which passes "100".
    setenv("WD_WINDOW_DEADLINE", deadlineMs, 1);
}

// Three dumps and a watch run against one window. The window is still minimised when the first
// texts are read, so the TWin dump can report minimized=1.
TEST(WindowScript, DumpsListsProgressAndMinimisedStateAndWatchesTexts) {
    wd::test::TempDir scratch;
    wd::test::WriteFile(scratch / "steps", "wait TWin\n"
                                           "dump tblRows\n"
                                           "dump barDone\n"
                                           "dump TWin\n"
                                           "watch lblStatus\n");
    UseScript(scratch);

    QWidget window;
    window.setObjectName("TWin");
    window.setWindowTitle("Status");
    auto* layout = new QVBoxLayout(&window);
    // The table is created without a parent; addWidget below puts it under window, which then
    // deletes it with itself.
    auto* table = new QTableWidget(2, 3);
    table->setObjectName("tblRows");
    table->setHorizontalHeaderLabels({"Protocol", "Total", "Hidden"});
    table->setColumnWidth(0, 70);
    table->setColumnWidth(1, 50);
    // The hidden column still appears in the header dump with width 0 ("Hidden:0"), and its cells
    // still appear in each row.
    table->setColumnHidden(2, true);
    // The leading blank of " Total" and the empty last cell check that row dumps keep each cell's
    // text unchanged between tabs.
    const char* cells[2][3] = {{"FTP", "3", "x"}, {" Total", "-4", ""}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(cells[r][c]));
    table->setCurrentCell(1, 0);
    auto* bar = new QProgressBar;
    bar->setObjectName("barDone");
    bar->setValue(37);
    auto* status = new QLabel("Connecting...");
    status->setObjectName("lblStatus");
    layout->addWidget(table);
    layout->addWidget(bar);
    layout->addWidget(status);
    // Shown minimised before the driver is installed, so the wait step finds the window already
    // present.
    window.showMinimized();
    InstallWindowScript();

    const auto log = [&] { return wd::test::ReadLines(scratch / "log"); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Has(log(), "watch lblStatus text=Connecting..."); }, 10000));
    // Restoring the window and waiting for exposure makes the repaints below really paint.
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Each text as shown, also one replaced before the driver's next look.
    for (const char* text : {"Retrieve: 37%", "Retrieve: 38%", "Finished."}) {
        status->setText(text);
        status->repaint();
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Has(log(), "watch lblStatus text=Finished."); }, 10000));

    const auto lines = log();
    EXPECT_TRUE(Has(lines, "watch lblStatus text=Retrieve: 37%"));
    EXPECT_TRUE(Has(lines, "watch lblStatus text=Retrieve: 38%"));
    // Returns the first line starting with prefix (rfind at 0 is a prefix test), or an empty
    // string when there is none. A missing dump then fails the find, and the streamed message
    // shows an empty line.
    const auto dumpOf = [&](const std::string& prefix) {
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return it == lines.end() ? std::string() : *it;
    };
    EXPECT_NE(dumpOf("dump tblRows ").find(" rows=2 columns=3 current=1"), std::string::npos)
        << dumpOf("dump tblRows ");
    EXPECT_TRUE(Has(lines, "dump tblRows header\tProtocol:70\tTotal:50\tHidden:0"));
    EXPECT_TRUE(Has(lines, "dump tblRows row=0\tFTP\t3\tx"));
    EXPECT_TRUE(Has(lines, "dump tblRows row=1\t Total\t-4\t"));
    EXPECT_NE(dumpOf("dump barDone ").find(" value=37"), std::string::npos);
    EXPECT_NE(dumpOf("dump TWin ").find(" minimized=1 title=Status"), std::string::npos)
        << dumpOf("dump TWin ");
}

// Unlike the first test, the driver is installed before the window exists. Both the initial
// "Waiting" and the later "Done" are expected in the log.
TEST(WindowScript, AWatchAfterAWaitBeginsAsTheWindowIsShown) {
    wd::test::TempDir scratch;
    wd::test::WriteFile(scratch / "steps", "wait TQuick\nwatch lblStatus\n");
    UseScript(scratch);
    InstallWindowScript();

    // A window that changes its status before the event loop runs again, as a program
    // that starts its work once shown and ends soon after does.
    QWidget window;
    window.setObjectName("TQuick");
    auto* status = new QLabel("Waiting", &window);
    status->setObjectName("lblStatus");
    window.show();
    // Set right after show, with no events processed in between.
    status->setText("Done");

    const auto log = [&] { return wd::test::ReadLines(scratch / "log"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return Has(log(), "watch lblStatus text=Done"); }, 10000));
    EXPECT_TRUE(Has(log(), "watch lblStatus text=Waiting")) << testing::PrintToString(log());
}

TEST(WindowScript, TextReachesAnEditableDropDownList) {
    wd::test::TempDir scratch;
    // Everything after the control name, blank and semicolon included, is expected to arrive as
    // one text.
    wd::test::WriteFile(scratch / "steps", "wait TText\ntext ValueCmb a b;c\n");
    UseScript(scratch);
    QWidget window;
    window.setObjectName("TText");
    auto* box = new QComboBox(&window);
    box->setObjectName("ValueCmb");
    box->setEditable(true);
    QString edited;
    // Records the last edit text the box reports, so the wait sees text the driver entered through
    // the box itself.
    QObject::connect(box, &QComboBox::editTextChanged, [&](const QString& t) { edited = t; });
    InstallWindowScript();
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edited == "a b;c"; }, 10000)) << edited.toStdString();
    EXPECT_EQ(box->currentText(), "a b;c");
}

// The steps after a waitfile wait until the file is there (a path may hold blanks).
TEST(WindowScript, WaitFileHoldsTheStepsUntilTheFileIsThere) {
    wd::test::TempDir scratch;
    // The blank in "go on" checks that waitfile takes the rest of its line as one path.
    const auto go = scratch / "go on";
    wd::test::WriteFile(scratch / "steps",
                        "wait TWait\nwaitfile " + go.string() + "\ntext ebxName typed\n");
    UseScript(scratch);
    QWidget window;
    window.setObjectName("TWait");
    auto* edit = new QLineEdit(&window);
    edit->setObjectName("ebxName");
    InstallWindowScript();
    window.show();
    // The file is still absent for these 100 ms. An empty edit then shows that the text step did
    // not run ahead of the waitfile.
    QTest::qWait(100);
    EXPECT_TRUE(edit->text().isEmpty());
    // Creating the file, even empty, releases the remaining steps.
    wd::test::WriteFile(go, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == "typed"; }, 10000));
}

// A program that shows its main window only after a splash still ends at the deadline.
TEST(WindowScript, TheDeadlineClosesAWindowShownAfterIt) {
    wd::test::TempDir scratch;
    // An empty steps file, so only the 100 ms deadline acts on the windows.
    wd::test::WriteFile(scratch / "steps", "");
    UseScript(scratch, "100");
    QWidget splash, main;
    splash.setObjectName("TSplash");
    main.setObjectName("TMain");
    InstallWindowScript();
    splash.show();
    // The splash is closed by the deadline. The main window, shown only after that, must be closed
    // as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 10000));
    main.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }, 10000));
}

} // namespace
} // namespace wd::platform
