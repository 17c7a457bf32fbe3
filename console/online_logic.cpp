/*
 * Holds the state logic of the real-time protection window in Controls, apart from any widgets.
 * FormActivate reloads the configuration record and follows the service's state, shows both, and
 * Keep takes a snapshot that Cancel restores. The handlers edit Reaction, the mail flags and the
 * backup folder. OK and Apply take the controls into ConfigRecord, write the file, ask the service
 * to reload, and send a switch command only when the user pressed the switch. The flags
 * stateKnown_ and switchPressed_ decide whether the switch shows Unknown and whether a save sends
 * a switch command.
 */
#include "wd/console/online_logic.h"

#include <cerrno>
#include <filesystem>

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/strings.h"
#include "wd/console/config_file.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/console/service_control.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

constexpr uint16_t kEventBits[kEventCount] = {2, 4, 8, 16};
// Windows error 29: what a failed write reports when the system gave no reason.
constexpr int32_t kWriteFault = 29;

void SetBit(uint16_t& flags, uint16_t bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
}

} // namespace

// Only the service query and command are wired, so browseFolder and editExtensions stay empty and
// their handlers do nothing until they are set.
OnlineServices OnlineServices::Real() {
    OnlineServices s;
    s.serviceState = [] { return QueryServiceState(); };
    s.serviceCommand = [](int32_t command) { return ServiceCommand(command); };
    return s;
}

OnlineLogic::OnlineLogic(OnlineServices services) : services_(std::move(services)) {}

void OnlineLogic::FormCreate() {
    Controls.shulter = OnlineControls::Shulter::On;
    InitState();
    // Nothing writes the second image; it only gives the first state of the reactions and
    // the mail treatment.
    TConfigRecord second{};
    if (ReadConfigFile(RcmFileName(), second))
        LoadFlags(second);
}

void OnlineLogic::FormActivate() {
    stateKnown_ = false;
    switchPressed_ = false;
    LoadFromConfig();
    Controls.event = 0;
    ShowState();
    SetMailBmp();
    MailFrame = 0;
    Controls.mailTimer = true;
    Keep();
}

void OnlineLogic::Keep() {
    kept_ = ConfigRecord;
    keptOn_ = ProtectionOn;
    // A switch that was pressed but not taken is kept as unknown, so Cancel then shows the switch
    // as Unknown.
    keptKnown_ = stateKnown_ && !switchPressed_;
}

void OnlineLogic::InitState() {
    ProtectionOn = 1;
    Reaction = 0;
}

uint16_t OnlineLogic::EventBit() const {
    return Controls.event >= 0 && Controls.event < kEventCount ? kEventBits[Controls.event] : 0;
}

void OnlineLogic::ShowState() {
    using Shulter = OnlineControls::Shulter;
    // Unknown appears only while the state is neither learnt from the service nor set by the
    // switch.
    Controls.shulter = !stateKnown_ && !switchPressed_ ? Shulter::Unknown
                       : ProtectionOn                  ? Shulter::On
                                                       : Shulter::Off;
    const uint16_t bit = EventBit();
    Controls.removeEnabled = bit == 2;
    Controls.returnFile = bit != 0 && (Reaction & bit) != 0;
    Controls.removeVirus = Controls.removeEnabled && (Reaction & kReactRemove) != 0;
    SetBackup((Reaction & kReactKeepBackup) != 0);
    Controls.backupDir = FieldText(ConfigRecord.BackupFolder);
    cbxBackupClick();
}

void OnlineLogic::LoadFlags(const TConfigRecord& record) {
    Reaction = record.ReactionFlags;
    SetDelFile((record.MailFlags & kMailDeleteFile) != 0);
    SetDelAtt((record.MailFlags & kMailDeleteAttachment) != 0);
    SetAddMsg((record.MailFlags & kMailAddMessage) != 0);
    SetMailEnabled();
    SetMailBmp();
}

void OnlineLogic::SaveFlags() {
    ConfigRecord.ReactionFlags = Reaction;
    // The mail word is rebuilt from the three boxes alone, so any other bit the record had is
    // cleared.
    ConfigRecord.MailFlags = (Controls.delFile ? kMailDeleteFile : 0) |
                             (Controls.delAtt ? kMailDeleteAttachment : 0) |
                             (Controls.addMsg ? kMailAddMessage : 0);
}

void OnlineLogic::LoadFromConfig() {
    if (LoadConfig())
        LoadFlags(ConfigRecord);
    FollowService();
}

void OnlineLogic::FollowService() {
    // With no query function the service counts as Off.
    const ServiceState state =
        services_.serviceState ? services_.serviceState() : ServiceState::Off;
    // No answer leaves ProtectionOn and switchPressed_ untouched and only warns.
    if (state == ServiceState::NoAnswer) {
        stateKnown_ = false;
        ShowOk(common::MsgText("Service no answer"), 0, mkWarning);
        return;
    }
    stateKnown_ = true;
    switchPressed_ = false;
    // Toggles only on a mismatch; a matching state gets shown by FormActivate's own ShowState
    // call.
    if ((ProtectionOn != 0) != (state == ServiceState::On))
        ToggleProtection();
}

void OnlineLogic::ToggleProtection() {
    ProtectionOn = ProtectionOn ? 0 : 1;
    ShowState();
}

bool OnlineLogic::SaveSettings() {
    SaveFlags();
    switch (CheckBeforeSave()) {
    case SaveCheck::Save:
        break;
    // ConfigRecord as it now stands is shown and becomes the Cancel snapshot, and nothing is
    // written.
    case SaveCheck::Reloaded:
        LoadFlags(ConfigRecord);
        ShowState();
        kept_ = ConfigRecord;
        return false;
    case SaveCheck::Kept:
        return false;
    }
    // Clearing both first keeps a stale cause out of the report. Errno wins over the system error,
    // and when neither is set, 29 is used.
    errno = 0;
    pf::SetLastError(0);
    if (!WriteConfigFile(ConfigWriteName, ConfigRecord)) {
        // The file keeps its old content; the service must not take up anything.
        const int err = errno;
        LastIoError = static_cast<int32_t>(err ? pf::WinErrorFromErrno(err) : pf::GetLastError());
        if (LastIoError == 0)
            LastIoError = kWriteFault;
        ReportIoError(ConfigWriteName, mbOk);
        return false;
    }
    if (services_.serviceCommand) {
        // Reload goes first, and its result is not checked.
        services_.serviceCommand(FW_RELOAD_CONFIG);
        // An untouched switch sends nothing: another console may have switched since this
        // window learnt the state.
        if (switchPressed_) {
            if (services_.serviceCommand(ProtectionOn ? FW_PROTECTION_ON : FW_PROTECTION_OFF)) {
                switchPressed_ = false;
                stateKnown_ = true;
            } else {
                // It may be on or off now; the switch stays pressed for the next save.
                stateKnown_ = false;
                ShowError(common::MsgText("Switch not taken"), 0);
            }
        }
    }
    Keep();
    return true;
}

bool OnlineLogic::CheckBackupFolder() {
    // Backup off needs no folder. A blank or refused name unchecks Backup and fails.
    if (!Controls.backup)
        return true;
    std::string s = common::TrimStr(Controls.backupDir);
    if (s.empty()) {
        SetBackup(false);
        return false;
    }
    s = FullFolderPath(s);
    // The name checked is the one created, saved and read by the service.
    if (FolderNameRefused(s)) {
        SetBackup(false);
        return false;
    }
    // The normalised path is written back, so the saved name is the one that was checked.
    Controls.backupDir = s;
    if (DirExists(s))
        return true;
    // When the user declines, or creation fails, Backup is unchecked and the check fails.
    if (Confirm(s + " - " + common::MsgText("not exist. Create?"), false, 0))
        CreateFolderTree(s);
    if (DirExists(s))
        return true;
    SetBackup(false);
    return false;
}

void OnlineLogic::btnShulterClick() {
    // A switch that shows no state turns the protection on, which needs no question.
    if (Controls.shulter == OnlineControls::Shulter::Unknown)
        ProtectionOn = 0;
    // Turning the protection off needs the user's confirmation.
    if (ProtectionOn && !Confirm(common::MsgText("VerifyShulter"), false, 0))
        return;
    switchPressed_ = true;
    ToggleProtection();
}

void OnlineLogic::cobEventChange(int line) {
    Controls.event = line;
    ShowState();
}

// Writes the controls back into Reaction: the event's bit from returnFile, the remove bit only
// while it is enabled, and the backup bit always.
void OnlineLogic::cbxRemoveExit() {
    const uint16_t bit = EventBit();
    if (bit)
        SetBit(Reaction, bit, Controls.returnFile);
    if (Controls.removeEnabled)
        SetBit(Reaction, kReactRemove, Controls.removeVirus);
    SetBit(Reaction, kReactKeepBackup, Controls.backup);
}

void OnlineLogic::SetBackup(bool on) {
    if (Controls.backup == on)
        return;
    Controls.backup = on;
    cbxBackupClick();
}

void OnlineLogic::cbxBackupClick() {
    Controls.backupDirEnabled = Controls.backup;
}

void OnlineLogic::cbxBackupExit() {
    // The focus moves to the folder box when Backup is on but its folder is missing; the controls
    // are taken either way.
    if (Controls.backup && !DirExists(Controls.backupDir))
        Controls.focus = OnlineControls::Focus::BackupDir;
    cbxRemoveExit();
}

void OnlineLogic::ebxBackupDirExit() {
    SetFieldText(ConfigRecord.BackupFolder, Controls.backupDir);
}

void OnlineLogic::btnBrowseBuClick(const std::string& title) {
    std::string chosen;
    if (services_.browseFolder && services_.browseFolder(title, Controls.backupDir, chosen))
        Controls.backupDir = chosen;
    // The focus goes to the folder box even when the browse is cancelled.
    Controls.focus = OnlineControls::Focus::BackupDir;
}

void OnlineLogic::btnExtClick() {
    if (!services_.editExtensions)
        return;
    const std::size_t before = RtExtensionCount(ConfigRecord);
    services_.editExtensions(ConfigRecord);
    // The notice appears only when the number of extensions grew.
    if (RtExtensionCount(ConfigRecord) > before)
        ShowInfo(common::MsgText("Getting slower"), 0);
}

void OnlineLogic::SetDelFile(bool on) {
    if (Controls.delFile == on)
        return;
    Controls.delFile = on;
    cbxDelFileClick();
}

void OnlineLogic::SetDelAtt(bool on) {
    if (Controls.delAtt == on)
        return;
    Controls.delAtt = on;
    SetMailBmp();
}

void OnlineLogic::SetAddMsg(bool on) {
    if (Controls.addMsg == on)
        return;
    Controls.addMsg = on;
    SetMailBmp();
}

void OnlineLogic::cbxDelFileClick() {
    // Deleting the whole file excludes the other two mail boxes, so they are unchecked and, by
    // SetMailEnabled, disabled.
    if (Controls.delFile) {
        SetDelAtt(false);
        SetAddMsg(false);
    }
    SetMailEnabled();
    SetMailBmp();
}

void OnlineLogic::SetMailEnabled() {
    Controls.delAttEnabled = !Controls.delFile;
    Controls.addMsgEnabled = !Controls.delFile;
}

void OnlineLogic::SetMailBmp() {
    // Picture 1 is for deleting the file; otherwise the two boxes pick 2 to 5, for example
    // attachment deletion plus a message gives 5.
    if (Controls.delFile)
        Controls.mailPicture = 1;
    else if (Controls.delAtt)
        Controls.mailPicture = Controls.addMsg ? 5 : 4;
    else
        Controls.mailPicture = Controls.addMsg ? 3 : 2;
}

void OnlineLogic::tmrMailTimer() {
    // Cycles 1..kMailFrames; from 0 or from the last frame the next one is 1.
    MailFrame = MailFrame >= kMailFrames ? 1 : MailFrame + 1;
    Controls.aniFrame = MailFrame;
}

void OnlineLogic::TakeControls() {
    cbxRemoveExit();
    ebxBackupDirExit();
}

void OnlineLogic::btnApplyClick() {
    if (!Confirm(common::MsgText("OK to Apply?"), false, 0))
        return;
    TakeControls();
    // The save's result is not used here.
    SaveSettings();
}

void OnlineLogic::btnReadClick() {
    if (Confirm(common::MsgText("OK to Import?"), false, 0)) {
        LoadFromConfig();
        Keep();
    }
    // The state is shown again whether or not the import was confirmed.
    ShowState();
}

bool OnlineLogic::btnOKClick() {
    // A failed folder check saves nothing and puts the focus on the Backup box.
    if (!CheckBackupFolder()) {
        Controls.focus = OnlineControls::Focus::Backup;
        return false;
    }
    TakeControls();
    return SaveSettings();
}

void OnlineLogic::Cancel() {
    ConfigRecord = kept_;
    ProtectionOn = keptOn_;
    stateKnown_ = keptKnown_;
    // Clearing the flag keeps a later save from sending a switch command the user took back.
    switchPressed_ = false;
    ShowState();
}

std::string FullFolderPath(const std::string& path) {
    std::string p = path;
    // Host paths become Windows form. A drive path or one starting with "\\" is left as it is.
    if (pf::IsHostPath(p)) {
        p = pf::ToWindowsPath(p);
    } else if (!(p.size() >= 2 && p[1] == ':') && p.rfind("\\\\", 0) != 0) {
        std::error_code ec;
        const std::string cwd = pf::ToWindowsPath(std::filesystem::current_path(ec).string());
        // With current folder C:\work, "\bak" becomes "C:\bak" and "bak" becomes "C:\work\bak".
        if (!p.empty() && (p[0] == '\\' || p[0] == '/'))
            p = cwd.substr(0, 2) + p; // the current drive
        else
            p = common::AddBackslash(cwd) + p;
    }
    p = common::FullPathOf(p);
    // The result never ends in a backslash, whatever FullPathOf returned.
    common::RemoveBackslash(p);
    return p;
}

} // namespace wd::console
