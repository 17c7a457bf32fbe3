/*
 * Drives an update in two phases: a dated HTTP fetch of a notice that is shown to the user in a
 * dialog, then an FTP fetch of the program, which is installed over the target. StartUpdate starts
 * the notice at the current siteIndex_. The network binding reports progress, server date parts
 * and completion through TransferMessage, which sends success to NoticeFetched or ProgramFetched
 * and failures to FailOver, which moves the site index on and restarts, or goes idle. Status,
 * progress, connect animation and cancel state live in members and reach the form through the
 * Changed callback in Show.
 */
#include "wd/updater/update_machine.h"

#include <cstdio>

#include "wd/common/message_table.h"
#include "wd/common/strings.h"
#include "wd/platform/debug_sink.h"
#include "wd/platform/timer.h"
#include "wd/updater/install.h"
#include "wd/updater/message_dialog.h"

namespace wd::updater {

namespace net = wd::outside;

TUpdateMachine::TUpdateMachine(UpdateSettings settings, NetWindow window, std::string libraryName)
    : settings_(std::move(settings)), window_(window), binding_(std::move(libraryName)),
      cancelEnabled_(true) {}

// TmrConnectTimer swaps the two values, so the connect indicator alternates between top and top +
// 2, for example 10 and 12.
void TUpdateMachine::SetConnectTop(int top) {
    connectTop_ = top;
    connectPartner_ = top + 2;
}

// Timers are kept as flags indexed by the enum's numeric value, and the state steps set or clear
// them.
bool TUpdateMachine::TimerEnabled(UpdateTimer timer) const {
    return timers_[static_cast<int>(timer)];
}

void TUpdateMachine::SetTimer(UpdateTimer timer, bool enabled) {
    timers_[static_cast<int>(timer)] = enabled;
}

// Changed is optional: without a listener, state changes are still stored but nothing is redrawn.
void TUpdateMachine::Show() {
    if (Changed)
        Changed();
}

// The key is looked up in the message table, so status_ holds the translated text, and it is shown
// at once.
void TUpdateMachine::SetStatus(const std::string& key) {
    status_ = common::MsgText(key);
    Show();
}

void TUpdateMachine::Report(const std::string& line) {
    // Standard error is gone when the console starts the updater; the debug sink stays.
    std::fprintf(stderr, "wdftp: %s\n", line.c_str());
    wd::platform::OutputDebugString("wdftp: " + line + "\r\n");
}

void TUpdateMachine::RefuseFolder(const std::string& hostFolder) {
    Report(hostFolder + " may be written by others: nothing is installed there");
    SetStatus("Unsafe folder !");
}

// The target folder is checked before the program's own folder. The first folder for which
// FolderOthersMayWrite returns a non-empty name is reported and refused, and no further folder is
// checked.
bool TUpdateMachine::FoldersSafe() {
    for (const std::string& folder : {settings_.TargetFolder, settings_.ProgramFolder}) {
        const std::string unsafe = FolderOthersMayWrite(folder);
        if (!unsafe.empty()) {
            RefuseFolder(unsafe);
            return false;
        }
    }
    return true;
}

std::string TUpdateMachine::DownloadFile(const std::string& name) const {
    // A download under the target's name would replace it before it is verified.
    const std::string file = settings_.TargetFolder + name;
    // For example, when TargetFolder plus "update.exe" names the same file as TargetPath, the
    // download goes to that name with ".new" appended.
    return NamesTheTarget(file, settings_.TargetPath) ? file + ".new" : file;
}

void TUpdateMachine::End() {
    // ended_ is set even when no EndProgram callback is installed.
    ended_ = true;
    if (EndProgram)
        EndProgram();
}

void TUpdateMachine::FormActivate() {
    // Only the first activation starts the update; later activations of the form leave a running
    // or finished update alone.
    if (activated_)
        return;
    activated_ = true;
    StartUpdate();
}

// FailOver also re-enters this method after moving siteIndex_ on, and siteIndex_ is not reset
// here. Clearing serverDate_ keeps a date reported by an earlier site from being shown for this
// one. Returns true only when a transfer has started.
bool TUpdateMachine::StartUpdate() {
    if (settings_.HttpSites.empty() || settings_.FtpSites.empty()) {
        SetStatus("No site list !");
        return false;
    }
    // Others who may write where the updater writes could turn the install against the
    // user: nothing is fetched.
    if (!FoldersSafe()) {
        GoIdle();
        return false;
    }
    serverDate_ = {};
    phase_ = PHASE_NOTICE;
    // The notice is fetched dated against the local program's date; the not-newer result handled
    // in TransferMessage comes from this comparison.
    switch (StartTransfer(settings_.NoticeName, &settings_.LocalDate)) {
    case Start::Started:
        SetStatus("Connecting...");
        return true;
    case Start::Failed:
        SetStatus("Failed (DLL) !");
        return false;
    case Start::NoSite:
        // StartTransfer has already gone idle, and the status is left as it was.
        return false;
    }
    return false;
}

TUpdateMachine::Start TUpdateMachine::StartTransfer(const std::string& name,
                                                    const SystemTime* date) {
    // The phase picks the list: HTTP sites for the notice and FTP sites for the program, both
    // indexed by the same siteIndex_.
    const bool notice = phase_ == PHASE_NOTICE;
    const auto& sites = notice ? settings_.HttpSites : settings_.FtpSites;
    // The lists may differ in length: an index one of them lacks starts nothing and
    // ends the fail-over.
    if (siteIndex_ < 0 || static_cast<size_t>(siteIndex_) >= sites.size()) {
        GoIdle();
        return Start::NoSite;
    }
    const std::string& site = sites[static_cast<size_t>(siteIndex_)];
    remoteFile_ = notice ? "http://" + ShortenMiddle(site + name, 38)
                         : "ftp://" + ShortenMiddle(site + name, 39);
    localFile_ = DownloadFile(name);
    cancelEnabled_ = true;
    progress_ = 0;
    connectVisible_ = true;
    Show();
    // The connect timer runs until the first message from the binding reaches TransferMessage,
    // which clears it.
    SetTimer(UpdateTimer::Connect, true);
    bool ok;
    if (notice)
        ok = binding_.StartGetFileDated(window_, site + name, localFile_,
                                        date ? *date : SystemTime{});
    else
        ok = binding_.StartGetFile(window_, site + name, localFile_);
    // On Failed, the connect timer stays on and the phase stays set; only StartUpdate turns this
    // into a status.
    return ok ? Start::Started : Start::Failed;
}

// wParam gives the kind of message, and lParam carries its value: a percentage, a date part, or
// the result code for NET_DONE. Any message stops the connect animation. Every kind other than
// NET_DONE updates state and returns, and unknown kinds are ignored.
void TUpdateMachine::TransferMessage(uint32_t wParam, int32_t lParam) {
    if (TimerEnabled(UpdateTimer::Connect)) {
        SetTimer(UpdateTimer::Connect, false);
        connectVisible_ = false;
        Show();
    }
    switch (wParam) {
    case net::NET_PROGRESS:
        progress_ = lParam;
        status_ = common::MsgText("Retrieve:") + " " + std::to_string(lParam) + "%";
        Show();
        return;
    case net::NET_SERVER_YEAR:
        // The date parts arrive one by one and are only stored here; they are shown later, and
        // only when all three are non-zero.
        serverDate_.Year = static_cast<uint16_t>(lParam);
        return;
    case net::NET_SERVER_MONTH:
        serverDate_.Month = static_cast<uint16_t>(lParam);
        return;
    case net::NET_SERVER_DAY:
        serverDate_.Day = static_cast<uint16_t>(lParam);
        return;
    case net::NET_DONE:
        break;
    default:
        return;
    }

    // Once a transfer is done, cancel stays disabled until GoIdle or a new StartTransfer enables
    // it again.
    cancelEnabled_ = false;
    Show();
    switch (lParam) {
    case net::NET_TRANSFERRED:
        if (phase_ == PHASE_NOTICE)
            NoticeFetched();
        else
            ProgramFetched();
        return;
    case net::NET_NOT_NEWER:
        SetStatus("No need.");
        if (serverDate_.Year && serverDate_.Month && serverDate_.Day) {
            // The parts are joined with "-" and are not zero-padded.
            status_ += " " + common::MsgText("Server File:") + " " +
                       std::to_string(serverDate_.Year) + "-" + std::to_string(serverDate_.Month) +
                       "-" + std::to_string(serverDate_.Day);
            Show();
        }
        // The close timer is armed here, and FailOver below still runs. Because this result is
        // neither missing nor unreachable, FailOver goes idle.
        SetTimer(UpdateTimer::Close, true);
        break;
    case net::NET_NO_FILE:
        SetStatus("No file.");
        break;
    case net::NET_CONNECT_FAILED:
        SetStatus("Failed to connect !");
        break;
    case net::NET_ABORTED:
        SetStatus("Abort.");
        // Abort ends the program, but FailOver still runs afterwards and ends the session.
        End();
        break;
    default:
        SetStatus("Failed !");
        break;
    }
    // Every failure result reaches FailOver, but only NET_NO_FILE and NET_CONNECT_FAILED lead to
    // another attempt.
    FailOver(lParam);
}

void TUpdateMachine::NoticeFetched() {
    // The notice session is closed before the dialog blocks. The Dialog timer flag is set only
    // while ShowDialog runs, and ReadFileText with 0, 0 reads from the start, up to kMaxFileText
    // bytes.
    binding_.EndNetSession();
    SetStatus("Show update message.");
    SetTimer(UpdateTimer::Dialog, true);
    const std::string text = ReadFileText(localFile_, 0, 0);
    // The dialog's time-out is the consent the updater gives by itself.
    const uint16_t answer = ShowDialog(text, dtInformation, mbOK | mbCancel, 0,
                                       wd::platform::ScaledMs(kDialogIntervalMs));
    SetTimer(UpdateTimer::Dialog, false);
    // Only OK continues, fetching the program from the FTP site at the same siteIndex_. The result
    // of that start is not checked here.
    if (answer == mrOk) {
        SetStatus("Get update file");
        phase_ = PHASE_PROGRAM;
        StartTransfer(settings_.UpdateProgramName, nullptr);
    } else {
        SetStatus("Canceled.");
        End();
    }
}

void TUpdateMachine::ProgramFetched() {
    // Nothing unverified, older or refused replaces anything, and nothing that did not
    // happen is reported as done: the updater then ends as after a failure without a
    // further site, its status saying why.
    const InstallResult result =
        InstallDownload(localFile_, settings_.TargetPath, settings_.ProgramFolder);
    // Installed and SameFile both count as done. A failed mark raise is only reported and does not
    // turn the outcome into a failure.
    switch (result.outcome) {
    case InstallOutcome::Installed:
    case InstallOutcome::SameFile:
        // The program is there; its own trailer keeps older builds out until a later
        // install raises the mark.
        if (result.markError != 0)
            Report("the mark of installed builds was not raised (error " +
                   std::to_string(result.markError) + ")");
        SetStatus("Finished.");
        End();
        return;
    case InstallOutcome::Refused: {
        Report(localFile_ + " refused: " + std::string(common::TrailerStatusText(result.reason)));
        // The status shows only the kind of refusal; the detailed reason goes to Report above.
        switch (common::RefusalKindOf(result.reason)) {
        case common::RefusalKind::Older:
            SetStatus("Older build !");
            break;
        case common::RefusalKind::MarkDamaged:
            SetStatus("Mark damaged !");
            break;
        case common::RefusalKind::NotVerified:
            SetStatus("Not verified !");
            break;
        }
        break;
    }
    case InstallOutcome::UnsafeFolder:
        RefuseFolder(result.unsafeFolder);
        break;
    case InstallOutcome::FolderLocked:
        Report(localFile_ + " not installed: " + settings_.ProgramFolder +
               " stayed locked by another program");
        SetStatus("Folder locked !");
        break;
    case InstallOutcome::CopyFailed:
        Report(localFile_ + " not installed over " + settings_.TargetPath + " (error " +
               std::to_string(result.error) + ")");
        SetStatus("Not installed !");
        break;
    }
    // Every outcome that is not done closes the session and goes idle without trying another site.
    binding_.EndNetSession();
    GoIdle();
}

// With two HTTP sites, a missing or unreachable notice at index 0 moves to index 1. At index 1,
// the last one, the program is fetched from FTP index 0 without a notice. In the program phase,
// while FTP sites remain, the index moves on and StartUpdate begins again with the notice at that
// index. Every other case goes idle.
void TUpdateMachine::FailOver(int32_t result) {
    binding_.EndNetSession();
    const bool missingOrUnreachable =
        result == net::NET_NO_FILE || result == net::NET_CONNECT_FAILED;
    const int last = static_cast<int>(settings_.HttpSites.size()) - 1;
    if (missingOrUnreachable && phase_ == PHASE_NOTICE && siteIndex_ >= last) {
        // No notice anywhere: the program comes from the first FTP site unasked.
        SetStatus("Get update file");
        phase_ = PHASE_PROGRAM;
        siteIndex_ = 0;
        StartTransfer(settings_.UpdateProgramName, nullptr);
        return;
    }
    if (missingOrUnreachable && phase_ == PHASE_NOTICE) {
        ++siteIndex_;
        StartUpdate();
        return;
    }
    if (missingOrUnreachable && phase_ == PHASE_PROGRAM &&
        siteIndex_ < static_cast<int>(settings_.FtpSites.size()) - 1) {
        ++siteIndex_;
        StartUpdate();
        return;
    }
    GoIdle();
}

void TUpdateMachine::GoIdle() {
    // The status is left as it was, and the armed close timer later ends the program through
    // TmrCloseTimer.
    phase_ = PHASE_IDLE;
    SetTimer(UpdateTimer::Close, true);
    cancelEnabled_ = true;
    Show();
}

void TUpdateMachine::TmrConnectTimer() {
    // Flips between the two positions set by SetConnectTop.
    std::swap(connectTop_, connectPartner_);
    Show();
}

void TUpdateMachine::TmrCloseTimer() {
    // The close timer fires once: it is cleared before End.
    SetTimer(UpdateTimer::Close, false);
    End();
}

void TUpdateMachine::BtnCancelClick() {
    // The status is set before End so that it is shown while the program ends.
    SetStatus("Disconnecting...");
    End();
}

} // namespace wd::updater
