/*
 * Drives the report window. Controls holds the control state, and Report holds the rows that
 * LoadReportFile reads from the chosen file; user actions become sorts, column queries with undo,
 * saves and deletes. Seen keeps the bytes last read. Unfinished keeps the row built from a last
 * line that has no line end, so a save rewrites only the whole lines that were read. Most actions
 * wrap their work in busy(true) and busy(false), and a save that gets past its failure cases ends
 * by reading the file again.
 */
#include "wd/monitor/report_logic.h"

#include <cstdlib>

#include "wd/common/message_table.h"
#include "wd/common/strings.h"
#include "wd/monitor/text_collation.h"
#include "wd/platform/dialog.h"

namespace wd::monitor {

namespace pf = wd::platform;

namespace {

// Yes/No question; closing the box counts as No.
bool Confirm(const std::string& text) {
    pf::DialogRequest box;
    box.kind = pf::DIALOG_CONFIRMATION;
    box.title = "Confirm";
    box.text = text;
    box.buttons = pf::DIALOG_YES | pf::DIALOG_NO;
    box.closeResult = pf::DIALOG_NO;
    return pf::ShowDialog(box) == pf::DIALOG_YES;
}

// An index out of range, such as -1 for no selection, gives a shared empty string, so callers can
// test empty() instead of bounds.
const std::string& Item(const StringList& list, int index) {
    static const std::string none;
    return index >= 0 && std::size_t(index) < list.size() ? list[std::size_t(index)] : none;
}

} // namespace

ReportLogic::ReportLogic(ReportFiles& files, const TextCollator& collator)
    : files_(files), collator_(collator) {}

// The index chosen in this list is passed on as the query method, so the list follows the order of
// kQueryMethodKeys.
void ReportLogic::FormCreate() {
    Controls.methods.clear();
    for (const char* key : kQueryMethodKeys)
        Controls.methods.push_back(common::MsgText(key));
}

void ReportLogic::FormActivate() {
    // HasKeyword upper-cases only the line, so the keywords are upper-cased here to match
    // regardless of ASCII case.
    for (std::string& keyword : Controls.filter)
        keyword = common::UpCaseAscii(keyword);
    if (!Controls.repNames.empty() && Controls.repIndex < 0)
        Controls.repIndex = 0;
    RepNameCmbChange();
}

// Other checks for kept copies of a cut-short rewrite, and ReloadFull loads every row without the
// keyword filter. The index must fit both the name and file lists; otherwise the caption is reset
// and the window emptied.
void ReportLogic::RepNameCmbChange(Sender sender) {
    const int i = Controls.repIndex;
    if (i >= 0 && std::size_t(i) < Controls.repNames.size() &&
        std::size_t(i) < Controls.repFiles.size()) {
        const std::string& file = Controls.repFiles[std::size_t(i)];
        Controls.caption = Controls.repNames[std::size_t(i)] + " (" + file + ")";
        // Opened, not read again: a rewrite cut short is told before anything else.
        if (sender == Sender::Other) {
            const std::vector<std::string> kept = files_.KeptCopies(file);
            if (!kept.empty())
                ShowReportError(CutShortText(file, kept));
        }
        ReadReport(file, sender == Sender::ReloadFull);
    } else {
        Controls.caption = common::MsgText("Report");
        ReadReport("", false);
    }
}

void ReportLogic::ReadReport(const std::string& name, bool full) {
    ReportControls& c = Controls;
    // Every button is disabled and the model cleared first, so a failed or empty read leaves an
    // empty window; Reads counts each read.
    c.undoEnabled = c.reloadFilterEnabled = c.reloadFullEnabled = false;
    c.deleteEnabled = c.saveEnabled = c.printEnabled = false;
    Report.Clear();
    Seen = {};
    Unfinished.reset();
    ++Reads;
    PrepareQuery();
    if (name.empty())
        return;

    LoadedReport loaded;
    const LoadResult result = LoadReportFile(files_, name, today(), loaded);
    if (result == LoadResult::ReadError) {
        ShowReportError("Failed to open report file:\n" + name);
        return;
    }
    c.lineCount.clear();
    const std::vector<std::string_view> lines = SplitLines(loaded.bytes);
    // A NotLoaded result, from a missing file or a declined truncation, or a file with no lines,
    // leaves the window empty with Seen empty and shows no error.
    if (result != LoadResult::Loaded || lines.empty())
        return;
    Seen = loaded.bytes;
    SortKey = 1;
    busy(true);
    c.reloadFilterEnabled = c.reloadFullEnabled = true;
    c.deleteEnabled = c.saveEnabled = c.printEnabled = true;
    std::vector<std::string_view> dataLines;
    Report.Load(lines, &dataLines);
    // The last data line is the unfinished one only if it starts where the whole lines end: in
    // "A;B\r\n1;2\r\n3;" whole is 10 and "3;" starts at offset 10.
    const std::size_t whole = WholeLinesEnd(Seen);
    if (whole < Seen.size() && !dataLines.empty() &&
        dataLines.back().data() == loaded.bytes.data() + whole) {
        Unfinished = Report.Rows.back();
        // Records whether that row survives the keyword filter applied below.
        UnfinishedShown = full || HasKeyword(dataLines.back(), c.filter);
    }
    PrepareQuery();
    c.reloadFilterEnabled = !c.filter.empty();
    if (!full)
        Report.ApplyKeywordFilter(dataLines, c.filter);
    ShowLineCount();
    busy(false);
}

void ReportLogic::ReportVewColumnClick(int c) {
    // A click on the sorted column flips its direction, and any other column sorts ascending: with
    // SortKey 3, clicking column 2 gives -3, and clicking column 0 gives 1.
    SortKey = c + 1 == std::abs(SortKey) ? -SortKey : c + 1;
    busy(true);
    Report.Sort(SortKey);
    busy(false);
}

void ReportLogic::PrepareQuery() {
    ReportControls& c = Controls;
    c.valueText.clear();
    c.valueEnabled = false;
    c.fields.clear();
    for (const std::string& caption : Report.Captions)
        c.fields.emplace_back(Shown(caption));
    c.fieldIndex = -1;
    c.fieldEnabled = !c.fields.empty();
    c.methodIndex = -1;
    c.methodEnabled = c.fieldEnabled;
}

void ReportLogic::FieldCmbChange() {
    ReportControls& c = Controls;
    c.values.clear();
    c.valueText.clear();
    if (c.fieldIndex < 0)
        return;
    busy(true);
    c.values = Report.ColumnValues(std::size_t(c.fieldIndex), collator_);
    c.valueEnabled = true;
    busy(false);
}

void ReportLogic::ActionCmbChange() {
    ReportControls& c = Controls;
    c.filterEnabled = !Item(c.methods, c.methodIndex).empty() && !c.valueText.empty() &&
                      !Item(c.fields, c.fieldIndex).empty();
    // valueEditable is true only for the contains and not-contains methods.
    c.valueEditable = c.methodIndex == QUERY_CONTAINS || c.methodIndex == QUERY_NOT_CONTAINS;
}

void ReportLogic::FilterBtnClick() {
    ReportControls& c = Controls;
    busy(true);
    // With no field chosen, fieldIndex -1 becomes a huge column that RunQuery rejects, yet it
    // still records an undo step.
    Report.RunQuery(std::size_t(c.fieldIndex), c.methodIndex, c.valueText, SortKey, collator_);
    c.fieldIndex = -1;
    c.valueText.clear();
    c.valueEnabled = false;
    c.filterEnabled = false;
    c.undoEnabled = Report.CanUndo();
    ShowLineCount();
    c.focusField = true;
    busy(false);
}

void ReportLogic::UndoBtnClick() {
    busy(true);
    Report.Undo();
    Controls.undoEnabled = Report.CanUndo();
    // Rebuilds the value list from the restored rows; after a query fieldIndex is -1, so the list
    // is only cleared.
    FieldCmbChange();
    ShowLineCount();
    busy(false);
}

void ReportLogic::SaveBtnClick(Sender sender) {
    // A delete was already confirmed in DeleteBtnClick.
    if (sender != Sender::Delete && !Confirm(common::MsgText("Overwrite existing report ?")))
        return;
    const std::string& file = Item(Controls.repFiles, Controls.repIndex);
    busy(true);
    std::string kept;
    // With an unfinished last line, the text stops before that line, which stays in the file as
    // the gateway left it.
    const std::string text =
        Unfinished ? Report.SaveTextBefore(*Unfinished, UnfinishedShown) : Report.SaveText();
    const SaveResult result =
        file.empty() ? SaveResult::Failed : SaveReportFile(files_, file, text, Seen, &kept);
    busy(false);
    // Failed and NotUndone return without reading again; Changed and NoColumns show their error
    // and then reload, so the window shows the file as it now is.
    switch (result) {
    case SaveResult::Failed:
    case SaveResult::NotUndone:
        ShowReportError(WriteFailedText(file, kept));
        return;
    case SaveResult::Changed:
        // Not only appended to: what the window shows is no longer what the file holds.
        ShowReportError(ChangedText(file));
        break;
    case SaveResult::NoColumns:
        ShowReportError(WriteFailedText(file));
        break;
    case SaveResult::Saved:
        break;
    }
    // Sender::Delete is neither Other nor ReloadFull, so after a delete the reload applies the
    // keyword filter and skips the kept-copy check.
    RepNameCmbChange(sender);
}

void ReportLogic::DeleteBtnClick() {
    if (!Confirm(common::MsgText("Delete Report ?")))
        return;
    // The captions are still written, and lines appended after the reading stay in the file.
    Report.Rows.clear();
    SaveBtnClick(Sender::Delete);
}

void ReportLogic::ShowLineCount() {
    Controls.lineCount = std::to_string(Report.Rows.size()) + " " + common::MsgText("Lines");
}

} // namespace wd::monitor
