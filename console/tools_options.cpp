/*
 * Drives the tools options window through plain fields that mirror its boxes, buttons and edits,
 * plus hook objects that each page registers. FormActivate loads the configuration, then
 * ShowSettings copies the shared ConfigRecord into the fields and calls every hook's Opening.
 * btnOKClick checks the kilobyte limit, the log folder and the backup folder, then
 * CheckBeforeSave. After that it copies the fields back, runs every hook's OkStep, writes the
 * config file, stores the log path in the registry unless SwitchCONFIGFILE is set, and asks the
 * service to reload. The setters run the click handlers only when a value really changes, as a
 * user click would.
 */
#include "wd/console/tools_options.h"

#include <cerrno>

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/registry_values.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/console/config_file.h"
#include "wd/console/console_switches.h"
#include "wd/console/engine_binding.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/console/service_control.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

// These are the length limits passed to SetFieldText for the fixed-size text fields of the record.
constexpr std::size_t kSwiftsumLength = 12;
constexpr std::size_t kPathLength = 254;
constexpr std::size_t kMessageLength = 129;
// Write fault: the text a failed save shows when the system named no reason.
constexpr int32_t kWriteFault = 29;

std::string RegistryKey() {
    return common::MsgText("Registry Key");
}

} // namespace

TToolsOptions::TToolsOptions() {
    UpdateProgram = common::ShortStr(common::LocalText("Files", "WDFWUPD.EXE"));
}

// The Options and Password pages always show. Every other page is hidden when SwitchCONFIGFILE is
// set.
bool TToolsOptions::PageVisible(ToolsPage page) const {
    if (page == ToolsPage::Options || page == ToolsPage::Password)
        return true;
    return !SwitchCONFIGFILE;
}

bool TToolsOptions::PageEnabled(ToolsPage page) const {
    return page != ToolsPage::VirusList || EngineReady;
}

void TToolsOptions::SetPageHooks(ToolsPage page, TToolsPageHooks* hooks) {
    hooks_[static_cast<int>(page)] = hooks;
}

// Setting the current value does nothing, so the handler and its side effects run only on a real
// change.
void TToolsOptions::SetReport(bool checked) {
    if (cbxReport.Checked == checked)
        return;
    cbxReport.Checked = checked;
    cbxReportClick();
}

void TToolsOptions::SetLimited(bool checked) {
    if (cbxLimited.Checked == checked)
        return;
    cbxLimited.Checked = checked;
    cbxLimitedClick();
}

void TToolsOptions::SetFull(bool selected) {
    rbtFull.Checked = selected;
    rbtBrief.Checked = !selected;
}

// The edit keeps at most seven characters.
void TToolsOptions::SetKbytesText(const std::string& text) {
    ebxKbytes = text.substr(0, 7);
}

// Turning reporting on enables its sub-options and selects Full. Turning it off leaves the radio
// choice as it was. The kilobyte edit needs both boxes ticked.
void TToolsOptions::cbxReportClick() {
    const bool on = cbxReport.Checked;
    rbtFull.Enabled = rbtBrief.Enabled = cbxLimited.Enabled = on;
    ebxKbytesEnabled = cbxLimited.Checked && on;
    lblKbytesEnabled = on;
    if (on)
        SetFull(true);
}

void TToolsOptions::cbxLimitedClick() {
    ebxKbytesEnabled = cbxReport.Checked && cbxLimited.Checked;
    if (ActivePage == ToolsPage::Options && ebxKbytesEnabled)
        FocusKbytes = true;
    lblKbytesEnabled = ebxKbytesEnabled;
    // Turning the limit on with a value that reads as 0 puts "5" in the edit.
    if (ebxKbytesEnabled && common::StrToIntVal(ebxKbytes) == 0)
        ebxKbytes = "5";
}

// Leaving the edit at a value that reads as 0 unticks the limit through SetLimited, which reruns
// cbxLimitedClick.
void TToolsOptions::ebxKbytesExit() {
    if (common::StrToIntVal(ebxKbytes) == 0)
        SetLimited(false);
}

void TToolsOptions::ConfigToControls() {
    TConfigRecord& r = ConfigRecord;
    // SetReport can select Full through its handler, so the radios are set after it. In the same
    // way, SetLimited may write "5", which the stored limit then replaces. For example, 5120 bytes
    // shows as "5".
    SetReport(r.ReportMode != 0);
    // A mode other than 1 or 2 selects neither button.
    rbtFull.Checked = r.ReportMode == 1;
    rbtBrief.Checked = r.ReportMode == 2;
    SetLimited(r.ReportLimit != 0);
    ebxKbytes = std::to_string(r.ReportLimit / 1024);

    SwiftsumFile = FieldText(r.SwiftsumFile);
    LogFile = FieldText(r.LogFile);
    // An empty log path is filled in. With a config file named on the command line it becomes the
    // program's name with a LOG extension. Otherwise it is read from the registry and also written
    // into the record.
    if (LogFile.empty()) {
        if (SwitchCONFIGFILE) {
            LogFile = common::ExeWithExt("LOG");
        } else {
            LogFile =
                common::RegReadString(common::HKEY_LOCAL_MACHINE, RegistryKey(), "LocalReport");
            SetFieldText(r.LogFile, LogFile, kPathLength);
        }
    }
    BackupInfected = r.BackupInfected != 0;
    BackupFolder = FieldText(r.BackupFolder);
    SoundAlarm = r.SoundAlarm != 0;
    LockComputer = r.LockComputer != 0;
    LogoffNetwork = r.LogoffNetwork != 0;
    CustomMessage = FieldText(r.CustomMessage);
}

void TToolsOptions::ControlsToConfig() {
    TConfigRecord& r = ConfigRecord;
    // The mode is saved as 0 when off, 1 for Full and 2 otherwise. A stored mode of 3, which
    // selected neither radio, is therefore saved as 2. The kilobytes are saved as bytes: "5"
    // becomes 5120.
    if (!cbxReport.Checked)
        r.ReportMode = 0;
    else
        r.ReportMode = rbtFull.Checked ? 1 : 2;
    if (!cbxLimited.Checked)
        r.ReportLimit = 0;
    else
        r.ReportLimit = static_cast<uint32_t>(common::StrToIntVal(ebxKbytes)) * 1024u;

    SetFieldText(r.SwiftsumFile, SwiftsumFile, kSwiftsumLength);
    SetFieldText(r.LogFile, LogFile, kPathLength);
    r.BackupInfected = BackupInfected ? 1 : 0;
    SetFieldText(r.BackupFolder, BackupFolder, kPathLength);
    r.SoundAlarm = SoundAlarm ? 1 : 0;
    r.LockComputer = LockComputer ? 1 : 0;
    r.LogoffNetwork = LogoffNetwork ? 1 : 0;
    SetFieldText(r.CustomMessage, CustomMessage, kMessageLength);
}

void TToolsOptions::FormActivate() {
    // A failed load is reported only without SwitchCONFIGFILE, and the settings are shown either
    // way.
    if (!LoadConfig() && !SwitchCONFIGFILE)
        ShowError(common::MsgText("Config. corrupted"), 0);
    ShowSettings();
}

void TToolsOptions::ShowSettings() {
    ConfigToControls();
    for (TToolsPageHooks* hooks : hooks_)
        if (hooks)
            hooks->Opening();
}

// An empty path passes. A path on a drive letter that is not ready reports the drive and fails. An
// existing folder must be writable. A missing folder passes and is not created here.
bool TToolsOptions::CheckLogFolder() {
    std::string s = common::ShortStr(common::TrimStr(LogFile));
    if (s.empty())
        return true;
    s = common::FilePathOf(common::FullPathOf(s));
    if (s.size() > 1 && s[1] == ':' && !DriveReady(s[0])) {
        ReportIoError(std::string(1, s[0]) + ":", mbOk);
        return false;
    }
    if (DirExists(s))
        return DirWritable(s, true);
    return true;
}

bool TToolsOptions::CheckBackupFolder() {
    // Any failure clears BackupInfected, so the next check passes at once. The normalized path is
    // written back into BackupFolder.
    if (SwitchCONFIGFILE || !BackupInfected)
        return true;
    std::string s = common::TrimStr(BackupFolder);
    if (s.empty()) {
        BackupInfected = false;
        return false;
    }
    s = common::FullPathOf(s);
    common::RemoveBackslash(s);
    // The name checked is the one created, saved and read by the service.
    if (FolderNameRefused(s)) {
        BackupInfected = false;
        return false;
    }
    BackupFolder = s;
    if (DirExists(s))
        return true;
    // The folder is created only if the user confirms, and the second DirExists decides the
    // result.
    if (Confirm(s + " - " + common::MsgText("not exist. Create?"), false, 0)) {
        CreateFolderTree(s);
        DirWritable(s, true);
    }
    if (DirExists(s))
        return true;
    BackupInfected = false;
    return false;
}

// Leaving a page is refused while the list is busy, and leaving Options is refused with a backup
// folder that fails its check.
bool TToolsOptions::pag1Changing() {
    if (ListBusy)
        return false;
    if (ActivePage == ToolsPage::Options && !CheckBackupFolder())
        return false;
    return true;
}

void TToolsOptions::pag1Change(ToolsPage now) {
    ActivePage = now;
    if (TToolsPageHooks* hooks = hooks_[static_cast<int>(now)])
        hooks->Entered();
}

// The limit must lie between 0 and kMaxReportKbytes. Otherwise the error is shown and Options is
// brought back with focus on the edit.
bool TToolsOptions::KbytesFit() {
    if (!cbxLimited.Checked)
        return true;
    const int32_t kbytes = common::StrToIntVal(ebxKbytes);
    if (kbytes >= 0 && kbytes <= kMaxReportKbytes)
        return true;
    ShowError(common::MsgText("Kbytes out of range"), 0);
    ActivePage = ToolsPage::Options;
    FocusKbytes = true;
    return false;
}

bool TToolsOptions::btnOKClick() {
    if (!KbytesFit() || !CheckLogFolder() || !CheckBackupFolder())
        return false;
    // Reloaded shows the settings that were read again, and Kept leaves the user's edits in place.
    // In both cases the window stays open.
    switch (CheckBeforeSave()) {
    case SaveCheck::Save:
        break;
    case SaveCheck::Reloaded:
        ShowSettings();
        return false;
    case SaveCheck::Kept:
        return false;
    }
    ControlsToConfig();
    // A hook whose OkStep fails keeps the window open, but the configuration is still written.
    bool close = true;
    for (TToolsPageHooks* hooks : hooks_)
        if (hooks && !hooks->OkStep())
            close = false;
    // The error sources are cleared first, so any code found afterwards comes from this write. The
    // code is taken from the system first, then from the mapped errno, then kWriteFault.
    LastIoError = 0;
    pf::SetLastError(0);
    errno = 0;
    if (!WriteConfigFile(ConfigWriteName, ConfigRecord)) {
        // Nothing was saved: the service keeps what it has and the window stays open.
        LastIoError = static_cast<int32_t>(pf::GetLastError());
        if (LastIoError == 0 && errno != 0)
            LastIoError = static_cast<int32_t>(pf::WinErrorFromErrno(errno));
        if (LastIoError == 0)
            LastIoError = kWriteFault;
        ReportIoError(ConfigWriteName, mbOk);
        return false;
    }
    // The registry copy of the log path changes only after a successful write.
    if (!SwitchCONFIGFILE)
        common::RegWriteString(common::HKEY_LOCAL_MACHINE, RegistryKey(), "LocalReport",
                               FieldText(ConfigRecord.LogFile));
    ServiceCommand(FW_RELOAD_CONFIG);
    return close;
}

} // namespace wd::console
