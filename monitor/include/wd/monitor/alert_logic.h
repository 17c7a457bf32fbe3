#pragma once
// The rules of the mail-receivers dialog, without widgets: when Add and Delete are
// enabled, which receivers the list takes, and where the focus goes.
#include <string>
#include <string_view>

#include "wd/monitor/str_util.h"

namespace wd::monitor {

// A receiver text Add accepts: an "@" that is not its last character, only letters A-Z
// and a-z, digits, "-", ".", "_" and "@", and at most kMaxItemLength characters (a
// longer one could not be shown in the list whole).
bool ReceiverTextValid(std::string_view text);

class AlertLogic {
public:
    std::string Receiver; // EdtReceiver
    std::string Server;   // EdtServer
    StringList Receivers; // LstReceivers
    int Selected = -1;    // the list's selected item, -1 for none
    bool AddEnabled = false;
    bool DelEnabled = false;
    bool FocusReceiver = false; // the window moves the focus to EdtReceiver and clears it

    // Before the dialog opens: the stored server and receivers, each whole.
    void Fill(const std::string& smtpServer, const std::string& mailTo);

    void FormActivate();
    void EdtReceiverChange(const std::string& text);
    void BtnAddClick();
    void LstReceiversEnter();
    void LstReceiversExit();
    void BtnDelClick();
};

} // namespace wd::monitor
