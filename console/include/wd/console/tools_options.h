#pragma once
// The options window without its widgets: the Options page's report settings with their
// rules, the settings carried hidden from the load to the save, the folder checks, the
// page-change rule and the steps of opening and OK. TfrmTools (tools.h) shows this state
// and hands the user's actions to it; the other pages join through TToolsPageHooks.
#include <array>
#include <cstdint>
#include <string>

namespace wd::console {

// The pages of the options window, in their order.
enum class ToolsPage : int {
    Options = 0,
    VirusList = 1,
    Password = 2,
    Internet = 3,
    Update = 4,
};
inline constexpr int kToolsPageCount = 5;

// Report limits up to this many Kbytes fit the record's 32-bit byte count.
inline constexpr int32_t kMaxReportKbytes = 2097151;

// What a page other than Options adds to the window's steps.
class TToolsPageHooks {
public:
    virtual ~TToolsPageHooks() = default;
    // Each opening, after the settings have been shown.
    virtual void Opening() {}
    // The page came to the front.
    virtual void Entered() {}
    // Step 4 of OK, after the settings have been stored into the record. False: the page
    // reported an error and the window stays open (the later steps still run).
    virtual bool OkStep() { return true; }
};

struct TCheckState {
    bool Checked = false;
    bool Enabled = true;
};

class TToolsOptions {
public:
    TToolsOptions();

    // Report group (designed states: report on, Brief, limit off, all enabled).
    TCheckState cbxReport{true, true};
    TCheckState rbtFull{false, true};
    TCheckState rbtBrief{true, true};
    TCheckState cbxLimited{false, true};
    std::string ebxKbytes;
    bool ebxKbytesEnabled = true;
    bool lblKbytesEnabled = true;

    // The hidden groups: carried from each opening to OK.
    std::string SwiftsumFile;
    std::string LogFile;
    bool BackupInfected = false;
    std::string BackupFolder;
    bool SoundAlarm = false;
    bool LockComputer = false;
    bool LogoffNetwork = false;
    std::string CustomMessage;

    // File name of the update program, from the shared settings at creation.
    std::string UpdateProgram;
    // The virus list has been loaded / is being loaded or filtered.
    bool ListLoaded = false;
    bool ListBusy = false;

    // The page in front; pages that are shown and enabled.
    ToolsPage ActivePage = ToolsPage::Options;
    bool PageVisible(ToolsPage page) const;
    bool PageEnabled(ToolsPage page) const;
    // The Kbytes edit asks for the focus; the window clears it once it has moved it.
    bool FocusKbytes = false;

    // Joins a page's steps to the window's (not owned; null removes them).
    void SetPageHooks(ToolsPage page, TToolsPageHooks* hooks);

    // The user or the settings change a control; a check box whose state changes runs its
    // click rule.
    void SetReport(bool checked);
    void SetLimited(bool checked);
    void SetFull(bool selected);
    void SetKbytesText(const std::string& text);
    // The focus leaves the Kbytes edit.
    void ebxKbytesExit();

    // The opening steps: the settings loaded again and shown, the pages reset.
    void FormActivate();
    // ConfigRecord shown in the controls, the pages reset.
    void ShowSettings();
    void ConfigToControls();
    void ControlsToConfig();

    bool CheckLogFolder();
    bool CheckBackupFolder();

    // Asked before another page comes to the front; after it has come.
    bool pag1Changing();
    void pag1Change(ToolsPage now);

    // OK: true when the window closes with OK. A configuration file that another
    // program saved since it was read is overwritten only when the user says so.
    bool btnOKClick();

private:
    void cbxReportClick();
    void cbxLimitedClick();
    // The Kbytes text as a limit the record can hold; shows why not otherwise.
    bool KbytesFit();

    std::array<TToolsPageHooks*, kToolsPageCount> hooks_{};
};

} // namespace wd::console
