#pragma once
// What the report window does, without widgets: which report it reads, the state of its
// buttons and query controls, the column sort, the queries with undo, saving and
// deleting. The window shows Report and Controls and passes events in; tests drive the
// class directly. Message boxes go through the dialog seam.
#include <functional>
#include <optional>
#include <string>

#include "wd/monitor/local_time.h"
#include "wd/monitor/report_file.h"
#include "wd/monitor/report_model.h"

namespace wd::monitor {

class TextCollator;

struct ReportControls {
    std::string caption; // the window's
    StringList repNames; // RepNameCmb
    StringList repFiles; // RepFileCmb: the file of each name
    int repIndex = -1;
    StringList filter; // FilterLst: the keywords
    bool saveEnabled = false, reloadFullEnabled = false, reloadFilterEnabled = false,
         printEnabled = false, deleteEnabled = false;
    std::string lineCount; // LineCountLbl
    StringList fields;     // FieldCmb
    int fieldIndex = -1;
    bool fieldEnabled = false;
    StringList methods; // ActionCmb
    int methodIndex = -1;
    bool methodEnabled = false;
    StringList values;     // ValueCmb's list
    std::string valueText; // ValueCmb's text
    bool valueEnabled = false;
    bool valueEditable = false;
    bool filterEnabled = false; // FilterBtn
    bool undoEnabled = false;
    bool focusField = false; // the window moves the focus to FieldCmb and clears it
};

class ReportLogic {
public:
    ReportLogic(ReportFiles& files, const TextCollator& collator);

    GatewayReport Report;
    ReportControls Controls;
    // The current sort, one per program (see GatewayReport::Sort); 1 after every load.
    int SortKey = 1;
    // The report's bytes as they were read: a save refuses a file that no longer begins
    // with them and keeps what was appended after them.
    std::string Seen;
    // The row of Seen's last line when it lacks its line end (a record the gateway may
    // be writing): shown, but left in the file, whole, by a save.
    std::optional<ReportRow> Unfinished;
    bool UnfinishedShown = false; // the keyword filter kept it
    // Counts the reads, so that the window knows when its columns are new.
    unsigned Reads = 0;

    std::function<LocalTime()> today = LocalNow;
    // Called with true before a long step and false after it (hourglass, hidden list).
    std::function<void(bool)> busy = [](bool) {};

    // Who started a reload: only the Reload Full button reads without the keywords.
    enum class Sender { Other, ReloadFull, ReloadFilter, Save, Delete };

    void FormCreate();
    void FormActivate();
    void RepNameCmbChange(Sender sender = Sender::Other);
    void ReloadFullBtnClick() { RepNameCmbChange(Sender::ReloadFull); }
    void ReloadFilterBtnClick() { RepNameCmbChange(Sender::ReloadFilter); }
    void ReadReport(const std::string& name, bool full);
    // Column C counts the first column as 0.
    void ReportVewColumnClick(int c);

    void PrepareQuery();
    void FieldCmbChange();
    void ActionCmbChange();
    void FilterBtnClick();
    void UndoBtnClick();
    void SaveBtnClick(Sender sender = Sender::Save);
    void DeleteBtnClick();

private:
    void ShowLineCount();

    ReportFiles& files_;
    const TextCollator& collator_;
};

} // namespace wd::monitor
