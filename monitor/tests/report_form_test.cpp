// The report window and the receivers dialog as widgets, offscreen: the controls show the
// rules' state, and printing draws the layout on a PDF printer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "report_generator.h"
#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/monitor/alert_form.h"
#include "wd/monitor/report_form.h"
#include "wd/monitor/text_collation.h"

namespace wd::monitor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::WriteFile;

// Fixture for the widget tests: a temporary directory, a collator and a TReportFrm over the host's
// report files. Members are built in declaration order, so the directory and collator exist before
// the form is constructed, and they are destroyed after it.
class ReportFormTest : public ::testing::Test {
protected:
    // Writes the text as wdfw.rep in the temporary directory, then sets the controls as the logic
    // tests' Open does before an opening: the given keywords as filter, one report name with its
    // file, and repIndex -1. Refresh and show follow, so a test reads the widgets of a shown
    // window.
    void Open(const std::string& text, const StringList& keywords = {}) {
        WriteFile(dir / "wdfw.rep", text);
        ReportControls& c = form.Logic().Controls;
        c.filter = keywords;
        c.repNames = {"OVP Gateway"};
        c.repFiles = {(dir / "wdfw.rep").string()};
        c.repIndex = -1;
        form.Refresh();
        form.show();
    }
    // Runs an external program with its output sent to out.txt in the temporary directory, expects
    // exit status 0 and returns that output. Every call overwrites the same file.
    std::string Run(const std::vector<std::string>& argv) {
        const fs::path out = dir / "out.txt";
        EXPECT_EQ(RunProgram(argv, out), 0);
        return ReadFile(out);
    }

    test::TempDir dir;
    TextCollator collator{"windows-1252", "C.UTF-8"};
    TReportFrm form{HostReportFiles(), collator};
};

TEST_F(ReportFormTest, TheListShowsTheRowsOfTheModel) {
    // The caption line gives columns A and B, and the line of = signs is not a row. Only "x.class"
    // matches the keyword, so "y;2" is left out and one row remains. Its second field holds 300
    // v's, but the cell is expected to show 254.
    Open("A;B\r\n====\r\nx.class;" + std::string(300, 'v') + "\r\ny;2\r\n", {".class"});
    EXPECT_EQ(form.windowTitle().toStdString(),
              "OVP Gateway (" + (dir / "wdfw.rep").string() + ")");
    QAbstractItemModel* model = form.ReportVew->model();
    ASSERT_EQ(model->rowCount(), 1);
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "B");
    EXPECT_EQ(model->index(0, 1).data().toString(), QString(254, 'v'));
    EXPECT_EQ(form.LineCountLbl->text(), "1 Lines");
    // Keywords come back upper-cased in the filter list.
    EXPECT_EQ(form.FilterLst->item(0)->text(), ".CLASS");
    EXPECT_TRUE(form.SaveBtn->isEnabled());
    EXPECT_EQ(form.SaveBtn->toolTip(), "Save Report");
    EXPECT_EQ(form.QueryLbl->text(), "Query:");
    EXPECT_EQ(form.ActionCmb->count(), 6);

    // Choosing a method that searches for a part makes the value list editable.
    form.FieldCmb->setCurrentIndex(1);
    // setCurrentIndex does not emit QComboBox::activated, which Qt sends only for a user's choice,
    // so the signal is emitted by hand. With one row, column B has a single distinct value.
    emit form.FieldCmb->activated(1);
    EXPECT_EQ(form.ValueCmb->count(), 1);
    emit form.ActionCmb->activated(QUERY_CONTAINS);
    EXPECT_TRUE(form.ValueCmb->isEditable());
    form.ValueCmb->setEditText("vvv");
    EXPECT_TRUE(form.FilterBtn->isEnabled());
    // The single row contains "vvv", so the query keeps one line and leaves something to undo.
    form.FilterBtn->click();
    EXPECT_EQ(form.LineCountLbl->text(), "1 Lines");
    EXPECT_TRUE(form.UndoBtn->isEnabled());
    emit form.ActionCmb->activated(QUERY_EQUALS);
    EXPECT_FALSE(form.ValueCmb->isEditable());

    // A column click sorts; the columns keep the widths the user gave them.
    form.ReportVew->horizontalHeader()->resizeSection(0, 77);
    // After a load the sort key is 1, so this first click on column 0 turns it to -1 (descending),
    // as in the logic tests. The width set by hand must survive the re-sort.
    emit form.ReportVew->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(form.Logic().SortKey, -1);
    EXPECT_EQ(form.ReportVew->horizontalHeader()->sectionSize(0), 77);
}

// One hundred generated rows are expected to fill more than one page. The page count the form
// reports is checked against pdfinfo's "Pages:" line, and each page of pdftotext's output must
// carry its number, the title and every caption.
TEST_F(ReportFormTest, PrintsOnAPdfPrinterPageByPage) {
    Open(test::GenerateReport({.seed = 7, .rows = 100}));
    const fs::path pdf = dir / "report.pdf";
    // Replacing choosePrinter skips the print dialog and hands the form a PDF printer writing into
    // the temporary directory.
    form.choosePrinter = [&](QWidget*) {
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        // The title holds the report's path, which TMPDIR makes as long as it likes; on a
        // wide page it stays clear of the page number, which text extraction needs.
        printer->setPageSize(QPageSize(QPageSize::A3));
        printer->setPageOrientation(QPageLayout::Landscape);
        printer->setOutputFileName(QString::fromStdString(pdf.string()));
        return printer;
    };
    form.PrintBtn->click();
    const int pages = form.PrintedPages();
    ASSERT_GT(pages, 1);
    const std::string info = Run({"/usr/bin/pdfinfo", pdf.string()});
    const std::size_t count = info.find("Pages:");
    ASSERT_NE(count, std::string::npos) << info;
    // The number begins six characters after "Pages:", the length of that label; std::stoi skips
    // the spaces in front of it.
    EXPECT_EQ(std::stoi(info.substr(count + 6)), pages);
    const std::string text = Run({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"});
    std::size_t at = 0;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        // pdftotext ends each page with a form feed, so the text up to the next '\f' is page p.
        // The search then resumes one character past it.
        const std::size_t next = text.find('\f', at);
        ASSERT_NE(next, std::string::npos);
        const std::string body = text.substr(at, next - at);
        EXPECT_NE(body.find("Page " + std::to_string(p)), std::string::npos) << body;
        EXPECT_NE(body.find("OVP Gateway ("), std::string::npos);
        // These are the generator's full-row captions (Time is not checked), expected on every
        // page and not only the first.
        for (const char* caption : {"Date", "Protocol", "Host", "File", "Virus", "Action"})
            EXPECT_NE(body.find(caption), std::string::npos) << caption;
        at = next + 1;
    }
}

// An empty printer pointer stands for a cancelled dialog. The chooser must still have been asked,
// and no page is counted.
TEST_F(ReportFormTest, ACancelledPrintDialogPrintsNothing) {
    Open(test::GenerateReport({.seed = 8, .rows = 10}));
    bool asked = false;
    form.choosePrinter = [&](QWidget*) {
        asked = true;
        return std::unique_ptr<QPrinter>();
    };
    form.PrintBtn->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(form.PrintedPages(), 0);
}

// The alert dialog: Fill sets the server and one receiver. Add is enabled only while the receiver
// edit holds text, and adding clears that edit and disables Add again. Delete depends on the list
// having focus, which LstReceiversEnter tells the logic before Refresh updates the buttons.
TEST(AlertForm, ControlsFollowTheRules) {
    TFrmAlert alert;
    alert.Logic().Fill("smtp.example", "a@x.example");
    alert.Refresh();
    alert.show();
    EXPECT_EQ(alert.windowTitle(), "Alert");
    EXPECT_EQ(alert.EdtServer->text(), "smtp.example");
    EXPECT_EQ(alert.LstReceivers->count(), 1);
    EXPECT_FALSE(alert.BtnAdd->isEnabled());
    QTest::keyClicks(alert.EdtReceiver, "b@y.example");
    EXPECT_TRUE(alert.BtnAdd->isEnabled());
    alert.BtnAdd->click();
    EXPECT_EQ(alert.LstReceivers->count(), 2);
    EXPECT_EQ(alert.EdtReceiver->text(), "");
    EXPECT_FALSE(alert.BtnAdd->isEnabled());
    alert.LstReceivers->setCurrentRow(0);
    alert.LstReceivers->setFocus();
    alert.Logic().LstReceiversEnter();
    alert.Refresh();
    EXPECT_TRUE(alert.BtnDel->isEnabled());
    alert.BtnDel->click();
    EXPECT_EQ(alert.Logic().Receivers, StringList{"b@y.example"});
    // The typed text lands after the existing server name, and the edit's change reaches
    // Logic().Server at once.
    QTest::keyClicks(alert.EdtServer, " x");
    EXPECT_EQ(alert.Logic().Server, "smtp.example x");
}

} // namespace
} // namespace wd::monitor
