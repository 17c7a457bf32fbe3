#pragma once
// The updater's work without its window: the notice phase by HTTP, the consent, the
// program phase by FTP with the install, and the fail-over between sites. The library's
// notifications, the timers and the buttons drive it; the window shows its state.
#include <cstdint>
#include <functional>
#include <string>

#include "wd/updater/net_binding.h"
#include "wd/updater/update_settings.h"

namespace wd::updater {

enum Phase : int { PHASE_IDLE = 0, PHASE_NOTICE = 5, PHASE_PROGRAM = 6 };

enum class UpdateTimer { Connect, Dialog, Close };

// Timer intervals before WD_TIMER_SCALE.
inline constexpr uint32_t kConnectIntervalMs = 1000;
inline constexpr uint32_t kCloseIntervalMs = 10000;
inline constexpr uint32_t kDialogIntervalMs = 20000;

struct ServerDate {
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint16_t Day = 0;
};

class TUpdateMachine {
public:
    // Window receives the library's WM_NET_NOTIFY; the window's handler passes them to
    // TransferMessage.
    TUpdateMachine(UpdateSettings settings, NetWindow window,
                   std::string libraryName = "WELKARO.DLL");

    // Called after every change of what the window shows, so that it repaints at once.
    std::function<void()> Changed;
    // Asked to end the program: the message loop stops once the handler has run.
    std::function<void()> EndProgram;

    // ImgConnect's top; the partner position it swings to is 2 pixels lower.
    void SetConnectTop(int top);

    // Events.
    void FormActivate(); // StartUpdate, on the first activation only
    void TransferMessage(uint32_t wParam, int32_t lParam);
    void TmrConnectTimer();
    void TmrCloseTimer();
    void BtnCancelClick();

    bool StartUpdate();

    // What the window shows.
    const std::string& RemoteFile() const { return remoteFile_; } // LblRemoteFile
    const std::string& LocalFile() const { return localFile_; }   // LblLocalFile
    const std::string& Status() const { return status_; }         // LblStatus
    int Progress() const { return progress_; }
    bool ConnectVisible() const { return connectVisible_; }
    int ConnectTop() const { return connectTop_; }
    bool CancelEnabled() const { return cancelEnabled_; }
    bool TimerEnabled(UpdateTimer timer) const;
    bool Ended() const { return ended_; }

    Phase CurrentPhase() const { return phase_; }
    int SiteIndex() const { return siteIndex_; }
    const ServerDate& ServerFileDate() const { return serverDate_; }
    const UpdateSettings& Settings() const { return settings_; }
    const TNetBinding& Binding() const { return binding_; }

private:
    enum class Start { Started, Failed, NoSite };

    Start StartTransfer(const std::string& name, const SystemTime* date);
    void NoticeFetched();
    void ProgramFetched();
    void FailOver(int32_t result);
    void GoIdle();
    void SetStatus(const std::string& key);
    // A reason the status line cannot hold: standard error and the debug sink.
    void Report(const std::string& line);
    // False, with the status and the reason, when others may write where the update goes.
    bool FoldersSafe();
    void RefuseFolder(const std::string& hostFolder);
    // Where a file fetched under Name goes: never the target's own name.
    std::string DownloadFile(const std::string& name) const;
    void SetTimer(UpdateTimer timer, bool enabled);
    void End();
    void Show();

    UpdateSettings settings_;
    NetWindow window_;
    TNetBinding binding_;

    Phase phase_ = PHASE_IDLE;
    int siteIndex_ = 0;
    ServerDate serverDate_;
    bool activated_ = false;

    std::string remoteFile_, localFile_, status_;
    int progress_ = 0;
    bool connectVisible_ = false;
    int connectTop_ = 0;
    int connectPartner_ = 2;
    bool cancelEnabled_ = false;
    bool timers_[3] = {false, false, false};
    bool ended_ = false;
};

} // namespace wd::updater
