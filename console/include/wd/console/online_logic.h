#pragma once
// What the real-time protection window does, without widgets: the protection switch,
// the reactions of the four cases, the mail treatment, the backup folder and the saves
// that tell the protection service. The window shows Controls and passes the user's
// changes in; tests drive this class directly.
#include <cstdint>
#include <functional>
#include <string>

#include "wd/console/config_record.h"
#include "wd/console/service_control.h"

namespace wd::console {

// Lines of cobEvent, and their message keys.
inline constexpr int kEventCount = 4;
inline constexpr const char* kEventKeys[kEventCount] = {"cure, rem", "cure, non-rem", "check, rem",
                                                        "check, non-rem"};
inline constexpr int kMailPictures = 5;
inline constexpr int kMailFrames = 15;

// The state of the window's controls as the rules leave it.
struct OnlineControls {
    // What btnShulter shows: imgShulter0, imgShulter1, or imgShulterUnknown while nobody
    // has said whether the protection is on.
    enum class Shulter { Off, On, Unknown };
    Shulter shulter = Shulter::On;
    int event = 0; // cobEvent line, -1 for none
    bool returnFile = false;
    bool removeVirus = false;
    bool removeEnabled = true;
    bool backup = false;
    bool backupDirEnabled = false; // ebxBackupDir and btnBrowseBu
    std::string backupDir;
    bool delFile = false;
    bool delAtt = false;
    bool addMsg = false;
    bool delAttEnabled = true;
    bool addMsgEnabled = true;
    int mailPicture = 2; // imgMail1 to imgMail5
    int aniFrame = 0;    // imgMailAni01 to imgMailAni15; 0 before the first tick
    bool mailTimer = false;
    enum class Focus { None, Backup, BackupDir };
    Focus focus = Focus::None; // where the window puts the focus next; it clears it
};

// The outside parts the window reaches; tests put stand-ins in.
struct OnlineServices {
    std::function<ServiceState()> serviceState;
    // True when the service took the command.
    std::function<bool(int32_t)> serviceCommand;
    // Edits the real-time extension table of the record; true after OK.
    std::function<bool(TConfigRecord&)> editExtensions;
    // Lets the user pick a folder (CD-ROM drives not offered) under a title; true, with
    // Out set, when one was chosen.
    std::function<bool(const std::string& title, const std::string& start, std::string& out)>
        browseFolder;
    // The protection service through MERIDVAL.DLL; no editors.
    static OnlineServices Real();
};

class OnlineLogic {
public:
    explicit OnlineLogic(OnlineServices services = OnlineServices::Real());

    OnlineControls Controls;
    uint8_t ProtectionOn = 1;
    uint16_t Reaction = 0;
    uint8_t MailFrame = 0;

    // Creation: the working state, then the second image of the configuration.
    void FormCreate();
    // Each opening: reload, case 0, animation on.
    void FormActivate();

    void InitState();
    uint16_t EventBit() const;
    void ShowState();
    void LoadFlags(const TConfigRecord& record);
    void SaveFlags();
    // The settings from the file, then the switch from the service's answer.
    void LoadFromConfig();
    void ToggleProtection();
    // Writes the configuration file and tells the service to read it, then, when the user
    // pressed the switch since the opening or the last save that the service took, to
    // switch the protection as the switch shows; a switch the service did not take is
    // reported. A failed write is reported and the service is told nothing; so is a file
    // that another program changed since it was read, unless the user chooses to
    // overwrite it. True when saved.
    bool SaveSettings();
    bool CheckBackupFolder();

    // Handlers; the Set... ones are state changes of check boxes, which run the box's
    // click rule when the state changes.
    void btnShulterClick();
    void cobEventChange(int line);
    void SetReturnFile(bool on) { Controls.returnFile = on; }
    void SetRemoveVirus(bool on) { Controls.removeVirus = on; }
    void cbxRemoveExit();
    void SetBackup(bool on);
    void cbxBackupClick();
    void cbxBackupExit();
    void SetBackupDir(const std::string& text) { Controls.backupDir = text; }
    void ebxBackupDirExit();
    void btnBrowseBuClick(const std::string& title);
    void btnExtClick();
    void SetDelFile(bool on);
    void SetDelAtt(bool on);
    void SetAddMsg(bool on);
    void cbxDelFileClick();
    void SetMailEnabled();
    void SetMailBmp();
    void tmrMailTimer();
    void btnApplyClick();
    void btnReadClick();
    // True when the window may close.
    bool btnOKClick();
    // Closing without saving: the record and the switch get back what they held at the
    // last load or save.
    void Cancel();

private:
    // The controls' current states into the record, as leaving each field would.
    void TakeControls();
    // The switch shows what the service answers; after an unanswered query it shows no
    // state, unless the user has pressed it.
    void FollowService();
    // The last load or save: what Cancel gives back.
    void Keep();

    OnlineServices services_;
    TConfigRecord kept_{};
    uint8_t keptOn_ = 1;
    bool keptKnown_ = false;
    // The service said whether the protection is on: it answered the last query, or took
    // the last switch.
    bool stateKnown_ = false;
    // The user pressed the switch since the opening or the last switch the service took;
    // only then does a save send it.
    bool switchPressed_ = false;
};

// A Windows-form path made absolute (a relative one from the current folder) without
// its trailing backslash; a drive root keeps it.
std::string FullFolderPath(const std::string& path);

} // namespace wd::console
