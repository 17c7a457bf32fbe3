// The report window's rules without widgets: what it reads, its buttons and query
// controls, sorting by column clicks, queries with undo, saving and deleting.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "report_generator.h"
#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/monitor/report_logic.h"
#include "wd/monitor/text_collation.h"

namespace wd::monitor {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;
using Lines = std::vector<std::string>;
using test::ReadFile;
using test::WriteFile;

// Passes Stat, Read and CopyNew through to the host's report files. Rewrite and KeptCopies return
// the test's set value instead, when one is set, so a test can fake a failed rewrite or left-over
// copies. When neither is set, everything reaches the host.
class FailingFiles : public ReportFiles {
public:
    ReportFileState Stat(const std::string& n) override { return host.Stat(n); }
    bool Read(const std::string& n, int64_t o, std::size_t c, std::string& out) override {
        return host.Read(n, o, c, out);
    }
    bool CopyNew(const std::string& f, const std::string& t) override { return host.CopyNew(f, t); }
    pf::StartRewriteResult Rewrite(const std::string& n, int64_t size, const std::string* expected,
                                   const std::string& b) override {
        // A set answer is returned without calling the host, so the file on disk stays as it is.
        return answer ? *answer : host.Rewrite(n, size, expected, b);
    }
    std::vector<std::string> KeptCopies(const std::string& n) override {
        return kept ? *kept : host.KeptCopies(n);
    }
    ReportFiles& host = HostReportFiles();
    std::optional<pf::StartRewriteResult> answer; // instead of the host's
    std::optional<std::vector<std::string>> kept; // instead of the host's
};

// Four captions, a separator and five rows whose dates are out of order. Two rows have an empty
// Virus field, and ".class" appears in two cases, so keywords and saves can be checked against
// both.
const std::string kReport = "Date;Protocol;File;Virus\r\n"
                            "==========\r\n"
                            "1999-03-07;HTTP;Applet.class;Java.A\r\n"
                            "1999-03-08;FTP;setup.exe;\r\n"
                            "1999-03-06;SMTP;mail.txt;Macro.B\r\n"
                            "1999-03-09;HTTP;viewer.CLASS;\r\n"
                            "1999-03-05;HTTP;page.htm;\r\n";

class ReportLogicTest : public ::testing::Test {
public:
    // today is fixed to the day after the latest row. FormCreate runs once per test, and Open sets
    // the controls with no keywords; the report itself is read only by a later FormActivate.
    void SetUp() override {
        logic.today = [] { return LocalTime{1999, 3, 10}; };
        logic.FormCreate();
        Open({});
    }
    std::string File() const { return (dir / "wdfw.rep").string(); }
    // What the status window does before each opening.
    void Open(const Lines& keywords) {
        logic.Controls.filter = keywords;
        logic.Controls.repNames = {"OVP Gateway"};
        logic.Controls.repFiles = {File()};
        logic.Controls.repIndex = -1;
    }
    // The first field of every row, in list order.
    Lines Dates() const {
        Lines out;
        for (const ReportRow& row : logic.Report.Rows)
            out.emplace_back(FieldText(row, 0));
        return out;
    }
    // Drives a query as the combo boxes would: field, FieldCmbChange to fill the values, then
    // method and value, and ActionCmbChange to enable the filter button. A failing ASSERT returns
    // from this helper only, not from the test.
    void Query(int field, int method, const std::string& value) {
        logic.Controls.fieldIndex = field;
        logic.FieldCmbChange();
        logic.Controls.methodIndex = method;
        logic.Controls.valueText = value;
        logic.ActionCmbChange();
        ASSERT_TRUE(logic.Controls.filterEnabled);
        logic.FilterBtnClick();
    }

    test::TempDir dir;
    // Declared before logic, so it exists when logic is constructed with it.
    FailingFiles files;
    TextCollator collator{"windows-1252", "C.UTF-8"};
    ReportLogic logic{files, collator};
};

// No report file was written. The window shows the caption, selects the first report and enables
// nothing, with no message box.
TEST_F(ReportLogicTest, WithoutAReportTheWindowIsEmpty) {
    test::ScriptedBoxes boxes;
    logic.FormActivate();
    const ReportControls& c = logic.Controls;
    EXPECT_EQ(c.caption, "OVP Gateway (" + File() + ")");
    EXPECT_EQ(c.repIndex, 0);
    EXPECT_FALSE(c.saveEnabled || c.reloadFullEnabled || c.reloadFilterEnabled || c.printEnabled ||
                 c.deleteEnabled || c.undoEnabled || c.fieldEnabled || c.methodEnabled);
    EXPECT_EQ(c.lineCount, "");
    EXPECT_TRUE(boxes.shown.empty());

    // No report name: the window only empties.
    logic.Controls.repNames.clear();
    logic.Controls.repIndex = -1;
    logic.FormActivate();
    EXPECT_EQ(logic.Controls.caption, "Report");
}

TEST_F(ReportLogicTest, AReportThatCannotBeReadIsReported) {
    // A directory where the file should be makes the read fail with one error box that has only
    // OK.
    fs::create_directory(dir / "wdfw.rep");
    test::ScriptedBoxes boxes;
    logic.FormActivate();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_ERROR);
    EXPECT_EQ(boxes.shown[0].buttons, pf::DIALOG_OK);
    EXPECT_EQ(boxes.shown[0].text, "Failed to open report file:\n" + File());
    EXPECT_FALSE(logic.Controls.saveEnabled);
}

// Keywords are upper-cased and match regardless of case, so ".class" keeps Applet.class and
// viewer.CLASS, the rows of the 7th and the 9th. ReloadFull ignores the keywords and shows 5
// lines; ReloadFilter applies them again.
TEST_F(ReportLogicTest, KeywordsFromTheStatusWindowFilterUnlessReadInFull) {
    WriteFile(dir / "wdfw.rep", kReport);
    Open({".class"});
    logic.FormActivate();
    EXPECT_EQ(logic.Controls.filter, Lines{".CLASS"});
    EXPECT_EQ(Dates(), (Lines{"1999-03-07", "1999-03-09"}));
    EXPECT_EQ(logic.Controls.lineCount, "2 Lines");
    const ReportControls& c = logic.Controls;
    EXPECT_TRUE(c.saveEnabled && c.reloadFullEnabled && c.reloadFilterEnabled && c.printEnabled &&
                c.deleteEnabled);
    EXPECT_EQ(c.fields, (Lines{"Date", "Protocol", "File", "Virus"}));
    EXPECT_TRUE(c.fieldEnabled && c.methodEnabled);

    logic.ReloadFullBtnClick();
    EXPECT_EQ(logic.Controls.lineCount, "5 Lines");
    logic.ReloadFilterBtnClick();
    EXPECT_EQ(logic.Controls.lineCount, "2 Lines");

    // Opened again without keywords, every row shows and there is no filter to reload.
    Open({});
    logic.FormActivate();
    EXPECT_EQ(logic.Controls.lineCount, "5 Lines");
    EXPECT_FALSE(logic.Controls.reloadFilterEnabled);
}

// Column c sorts by key c + 1, and a second click on the same column negates the key. For example,
// column 2 (File) ascending, ignoring case, runs Applet.class, mail.txt, page.htm, setup.exe,
// viewer.CLASS, which gives dates 07, 06, 05, 08, 09.
TEST_F(ReportLogicTest, ColumnClicksSortAndTurnTheOrder) {
    WriteFile(dir / "wdfw.rep", kReport);
    logic.FormActivate();
    const struct {
        int column;
        int key;
        Lines dates;
    } clicks[] = {
        {2, 3, {"1999-03-07", "1999-03-06", "1999-03-05", "1999-03-08", "1999-03-09"}},
        {2, -3, {"1999-03-09", "1999-03-08", "1999-03-05", "1999-03-06", "1999-03-07"}},
        {0, 1, {"1999-03-05", "1999-03-06", "1999-03-07", "1999-03-08", "1999-03-09"}},
        {0, -1, {"1999-03-09", "1999-03-08", "1999-03-07", "1999-03-06", "1999-03-05"}},
    };
    for (const auto& c : clicks) {
        logic.ReportVewColumnClick(c.column);
        EXPECT_EQ(logic.SortKey, c.key);
        EXPECT_EQ(Dates(), c.dates);
    }
    // After a load the first click on the first column sorts it descending.
    logic.ReloadFullBtnClick();
    EXPECT_EQ(logic.SortKey, 1);
    logic.ReportVewColumnClick(0);
    EXPECT_EQ(logic.SortKey, -1);
}

TEST_F(ReportLogicTest, QueryControlsFollowTheirChoices) {
    WriteFile(dir / "wdfw.rep", kReport);
    logic.FormActivate();
    ReportControls& c = logic.Controls;
    c.fieldIndex = 1;
    logic.FieldCmbChange();
    // The distinct protocols, sorted.
    EXPECT_EQ(c.values, (Lines{"FTP", "HTTP", "SMTP"}));
    EXPECT_TRUE(c.valueEnabled);

    const struct {
        int method;
        std::string value;
        bool enabled, editable;
    } states[] = {
        {-1, "HTTP", false, false},
        {QUERY_EQUALS, "", false, false},
        {QUERY_EQUALS, "HTTP", true, false},
        {QUERY_CONTAINS, "TT", true, true},
        {QUERY_NOT_CONTAINS, "x", true, true},
        {QUERY_SMALLER, "x", true, false},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.method);
        c.methodIndex = s.method;
        c.valueText = s.value;
        logic.ActionCmbChange();
        EXPECT_EQ(c.filterEnabled, s.enabled);
        EXPECT_EQ(c.valueEditable, s.editable);
    }

    // "http" matches the HTTP rows regardless of case. After filtering, the field and value are
    // reset and focus goes back to the field, while the method keeps its choice.
    c.methodIndex = QUERY_EQUALS;
    c.valueText = "http";
    logic.ActionCmbChange();
    logic.FilterBtnClick();
    EXPECT_EQ(Dates(), (Lines{"1999-03-07", "1999-03-09", "1999-03-05"}));
    EXPECT_EQ(c.lineCount, "3 Lines");
    EXPECT_EQ(c.fieldIndex, -1);
    EXPECT_EQ(c.valueText, "");
    EXPECT_FALSE(c.valueEnabled || c.filterEnabled);
    EXPECT_TRUE(c.undoEnabled && c.focusField);
    EXPECT_EQ(c.methodIndex, QUERY_EQUALS); // the method stays
}

TEST_F(ReportLogicTest, TwoQueriesAndTwoUndosRestoreEveryRow) {
    WriteFile(dir / "wdfw.rep", kReport);
    logic.FormActivate();
    // Sorting by File first; the HTTP query then keeps 07, 09 and 05.
    logic.ReportVewColumnClick(2); // key 3
    Query(1, QUERY_EQUALS, "HTTP");
    logic.ReportVewColumnClick(0); // key 1
    Query(3, QUERY_EQUALS, "Java.A");
    EXPECT_EQ(Dates(), Lines{"1999-03-07"});

    // Each undo takes back one query: first back to the three HTTP rows, then to all five. The
    // rows return in the File order they had before the first query, while SortKey keeps 1 from
    // the later click on the date column.
    logic.UndoBtnClick();
    EXPECT_EQ(logic.Controls.lineCount, "3 Lines");
    EXPECT_TRUE(logic.Controls.undoEnabled);
    logic.UndoBtnClick();
    EXPECT_EQ(Dates(), (Lines{"1999-03-07", "1999-03-06", "1999-03-05", "1999-03-08",
                              "1999-03-09"})); // by File, the key of the first query
    EXPECT_EQ(logic.Controls.lineCount, "5 Lines");
    EXPECT_FALSE(logic.Controls.undoEnabled);
    EXPECT_EQ(logic.SortKey, 1);
}

TEST_F(ReportLogicTest, SaveWritesWhatTheWindowShows) {
    // A 300-character name, longer than the 254 the list shows, that still matches ".class".
    const std::string longFile = std::string(300, 'L') + ".class";
    WriteFile(dir / "wdfw.rep", kReport + "1999-03-04;HTTP;" + longFile + ";\r\n");
    Open({".class"});
    logic.FormActivate();
    logic.ReportVewColumnClick(0);
    // After the click the key is -1, so the shown rows run 09, 07, 04; the save writes them in
    // that order.
    const auto shown = logic.Report.Rows;
    test::ScriptedBoxes boxes({pf::DIALOG_YES});
    logic.SaveBtnClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_CONFIRMATION);
    EXPECT_EQ(boxes.shown[0].text, "Overwrite existing report ?");
    // The separator line stays; each row is written with the fields it had.
    EXPECT_EQ(ReadFile(dir / "wdfw.rep"), "Date;Protocol;File;Virus\r\n"
                                          "==========\r\n"
                                          "1999-03-09;HTTP;viewer.CLASS\r\n"
                                          "1999-03-07;HTTP;Applet.class;Java.A\r\n"
                                          "1999-03-04;HTTP;" +
                                              longFile + "\r\n");
    // Read again at once, with the keywords: exactly the rows that were shown.
    EXPECT_EQ(logic.Report.Rows, shown);
    // The re-read after the save sets the sort key back to 1.
    EXPECT_EQ(logic.SortKey, 1);
}

TEST_F(ReportLogicTest, WhatASaveRefuses) {
    const std::string kept = "Z:\\home\\kept\\wdfw.rep-Ab12Cd";
    const struct {
        const char* what;
        uint32_t answer;
        std::function<void(ReportLogicTest&)> meanwhile;
        std::string secondLine;
        bool readAgain;
    } cases[] = {
        {"not confirmed", pf::DIALOG_NO, [](ReportLogicTest&) {}, "", false},
        {"write fails", pf::DIALOG_YES,
         [](ReportLogicTest& t) { t.files.answer = pf::StartRewriteResult{}; }, "", false},
        {"write fails and is not undone", pf::DIALOG_YES,
         [&](ReportLogicTest& t) {
             // A result that was not undone adds the line naming the kept copy of the report.
             t.files.answer = pf::StartRewriteResult{pf::StartRewrite::NotUndone, kept};
         },
         "\r\nThe report may be damaged. Its contents before the write are kept in:\r\n" + kept,
         false},
        {"read-only", pf::DIALOG_YES,
         [](ReportLogicTest& t) { chmod((t.dir / "wdfw.rep").c_str(), 0444); }, "", false},
        // Not only appended to: the rows shown are no longer what the file holds.
        {"rewritten", pf::DIALOG_YES,
         [](ReportLogicTest& t) {
             std::string other = kReport;
             other.replace(other.find("FTP"), 3, "ftp");
             WriteFile(t.dir / "wdfw.rep", other);
         },
         "\r\nThe report has changed since it was read.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode first: a case before may have left the file read-only.
        chmod((dir / "wdfw.rep").c_str(), 0644);
        // Each case starts from the same report, with no faked answer left from the case before.
        WriteFile(dir / "wdfw.rep", kReport);
        files.answer.reset();
        logic.FormActivate();
        Query(1, QUERY_EQUALS, "FTP");
        c.meanwhile(*this);
        const std::string before = ReadFile(dir / "wdfw.rep");
        // The first answer goes to the confirmation, the OK to the error box that may follow.
        test::ScriptedBoxes boxes({c.answer, pf::DIALOG_OK});
        logic.SaveBtnClick();
        EXPECT_EQ(ReadFile(dir / "wdfw.rep"), before);
        if (c.answer == pf::DIALOG_YES) {
            ASSERT_EQ(boxes.shown.size(), 2u);
            EXPECT_EQ(boxes.shown[1].kind, pf::DIALOG_ERROR);
            EXPECT_EQ(boxes.shown[1].text,
                      "Failed to write report file:\r\n" + File() + c.secondLine);
        }
        // Refused without a reload, the window keeps the query's rows; a changed report is
        // read again.
        EXPECT_EQ(logic.Report.Rows.size(), c.readAgain ? 5u : 1u);
    }
}

// Lines the gateway appended after the report was read were never shown, so neither a
// save nor a delete removes them: they follow what the window writes.
TEST_F(ReportLogicTest, LinesAppendedSinceTheReadingOutliveSaveAndDelete) {
    // Appended after the report was read and the FTP query ran. A save writes the caption,
    // separator and FTP row with the late line after them. A delete leaves the caption and the
    // late line, and the re-read then shows one row.
    const std::string late = "1999-03-10;FTP;new.exe;\r\n";
    for (const bool del : {false, true}) {
        SCOPED_TRACE(del ? "Delete" : "Save");
        WriteFile(dir / "wdfw.rep", kReport);
        logic.FormActivate();
        Query(1, QUERY_EQUALS, "FTP");
        test::AppendToReport(dir / "wdfw.rep", late);
        test::ScriptedBoxes boxes({pf::DIALOG_YES});
        if (del)
            logic.DeleteBtnClick();
        else
            logic.SaveBtnClick();
        // The appended line alone is not taken for a changed report, so no error box follows.
        EXPECT_EQ(boxes.shown.size(), 1u); // the question only
        EXPECT_EQ(ReadFile(dir / "wdfw.rep"),
                  "Date;Protocol;File;Virus\r\n" +
                      std::string(del ? "" : "==========\r\n1999-03-08;FTP;setup.exe\r\n") + late);
        // Read again: now the window shows them.
        EXPECT_EQ(logic.Report.Rows.size(), del ? 1u : 2u);
    }
}

// A report read while the gateway was writing its last line: that line is shown, but
// Save and Delete leave it, with the rest the gateway writes, whole after what they write.
TEST_F(ReportLogicTest, ALineReadBeforeItsEndIsShownAndLeftWhole) {
    // The gateway had written begun, without a line end, when the report was read; rest completes
    // that line afterwards.
    const std::string begun = "1999-03-10;FTP;new", rest = "er.exe;\r\n";
    const std::string head = "Date;Protocol;File;Virus\r\n==========\r\n";
    // The rows of the report as a save writes them: a last field that is empty is not.
    const std::string r07 = "1999-03-07;HTTP;Applet.class;Java.A\r\n",
                      r08 = "1999-03-08;FTP;setup.exe\r\n",
                      r06 = "1999-03-06;SMTP;mail.txt;Macro.B\r\n",
                      r09 = "1999-03-09;HTTP;viewer.CLASS\r\n",
                      r05 = "1999-03-05;HTTP;page.htm\r\n";
    enum Action { SAVE, SORT_AND_SAVE, DELETE };
    // kReport without its final LF, so the last row was read up to its CR.
    const std::string upToCr = kReport.substr(0, kReport.size() - 1);
    const struct {
        const char* what;
        std::string read, rest; // the report as it was read, what the gateway wrote after
        Lines keywords;
        Action action;
        std::size_t shown; // rows
        std::string after;
    } cases[] = {
        {"Save",
         kReport + begun,
         rest,
         {},
         SAVE,
         6,
         head + r07 + r08 + r06 + r09 + r05 + begun + rest},
        {"Save, the line sorted first",
         kReport + begun,
         rest,
         {},
         SORT_AND_SAVE,
         6,
         head + r09 + r08 + r07 + r06 + r05 + begun + rest},
        {"Save, the line filtered out",
         kReport + begun,
         rest,
         {".CLASS"},
         SAVE,
         2,
         head + r07 + r09 + begun + rest},
        {"Delete", kReport + begun, rest, {}, DELETE, 6, head + begun + rest},
        // Read up to the CR of a CR LF: the LF that follows ends the same line.
        {"Save up to a CR", upToCr, "\n", {}, SAVE, 5, head + r07 + r08 + r06 + r09 + r05},
        {"Delete up to a CR", upToCr, "\n", {}, DELETE, 5, "Date;Protocol;File;Virus\r\n"},
        // Nothing but the caption line, unfinished: there is no line to write.
        {"Delete of a caption line",
         "Date;Proto",
         "col;File\r\n",
         {},
         DELETE,
         0,
         "Date;Protocol;File\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "wdfw.rep", c.read);
        Open(c.keywords);
        logic.FormActivate();
        EXPECT_EQ(logic.Report.Rows.size(), c.shown);
        test::AppendToReport(dir / "wdfw.rep", c.rest);
        test::ScriptedBoxes boxes({pf::DIALOG_YES});
        if (c.action == SORT_AND_SAVE)
            logic.ReportVewColumnClick(0); // descending: the line read in part comes first
        if (c.action == DELETE)
            logic.DeleteBtnClick();
        else
            logic.SaveBtnClick();
        EXPECT_EQ(boxes.shown.size(), 1u); // the question only
        EXPECT_EQ(ReadFile(dir / "wdfw.rep"), c.after);
    }
}

TEST_F(ReportLogicTest, DeleteLeavesTheHeaderOnly) {
    WriteFile(dir / "wdfw.rep", kReport);
    logic.FormActivate();
    {
        // Answering No deletes nothing and keeps all five rows.
        test::ScriptedBoxes boxes({pf::DIALOG_NO});
        logic.DeleteBtnClick();
        EXPECT_EQ(logic.Report.Rows.size(), 5u);
    }
    test::ScriptedBoxes boxes({pf::DIALOG_YES});
    logic.DeleteBtnClick();
    ASSERT_EQ(boxes.shown.size(), 1u); // no second question
    EXPECT_EQ(boxes.shown[0].text, "Delete Report ?");
    // The separator goes too: only the caption line and its line end remain. Save stays enabled on
    // the empty list.
    EXPECT_EQ(ReadFile(dir / "wdfw.rep"), "Date;Protocol;File;Virus\r\n");
    EXPECT_TRUE(logic.Report.Rows.empty());
    EXPECT_EQ(logic.Controls.lineCount, "0 Lines");
    EXPECT_TRUE(logic.Controls.saveEnabled);
}

TEST_F(ReportLogicTest, AReportWithoutColumnsIsNotWrittenButReadAgain) {
    // The caption line is empty, so there are no columns and no field choices, yet "x;y" counts as
    // one line.
    WriteFile(dir / "wdfw.rep", "\r\nx;y\r\n");
    logic.FormActivate();
    EXPECT_EQ(logic.Controls.lineCount, "1 Lines");
    EXPECT_FALSE(logic.Controls.fieldEnabled);
    test::ScriptedBoxes boxes({pf::DIALOG_YES});
    // A confirmed save fails with an error box, leaves the file as it was, and reads the report
    // once more, as the count of reads shows.
    const unsigned reads = logic.Reads;
    logic.SaveBtnClick();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, "Failed to write report file:\r\n" + File());
    EXPECT_EQ(ReadFile(dir / "wdfw.rep"), "\r\nx;y\r\n");
    EXPECT_EQ(logic.Reads, reads + 1);
}

// A rewrite cut short is told each time the report is opened, before it is read, and
// not when it is read again.
TEST_F(ReportLogicTest, ACopyLeftByARewriteCutShortIsToldOnOpening) {
    WriteFile(dir / "wdfw.rep", kReport);
    // Two copies left by unfinished rewrites, listed one per line in the error box shown at
    // activation. The report is still read afterwards.
    files.kept =
        Lines{"Z:\\data\\kept\\wdfw.rep-1-2-Ab12Cd", "Z:\\data\\kept\\wdfw.rep-1-2-Ef34Gh"};
    test::ScriptedBoxes boxes({pf::DIALOG_OK, pf::DIALOG_YES, pf::DIALOG_OK});
    logic.FormActivate();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, pf::DIALOG_ERROR);
    EXPECT_EQ(boxes.shown[0].text,
              "A write of the report file did not finish:\r\n" + File() +
                  "\r\nThe report may be damaged. Its contents before the write are kept "
                  "in:\r\nZ:\\data\\kept\\wdfw.rep-1-2-Ab12Cd\r\nZ:\\data\\kept\\wdfw.rep-1-2-"
                  "Ef34Gh\r\nThis is shown until the copy is removed.");
    EXPECT_EQ(logic.Report.Rows.size(), 5u);
    // Reloads and the save's question add no further notice about the copies; only the question is
    // shown.
    logic.ReloadFullBtnClick();
    logic.ReloadFilterBtnClick();
    logic.SaveBtnClick();
    EXPECT_EQ(boxes.shown.size(), 2u); // and the question of the save
    // A new opening tells about the copies again.
    logic.FormActivate();
    EXPECT_EQ(boxes.shown.size(), 3u);
}

} // namespace
} // namespace wd::monitor
