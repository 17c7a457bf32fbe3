/*
 * Holds the state behind a receivers dialog: the server and the comma-separated receivers loaded
 * by Fill, the typed receiver, the selected index, and which buttons are enabled. Typing refreshes
 * AddEnabled through ReceiverTextValid, adding appends only receivers not yet listed, and deleting
 * removes the selected index and clears the selection.
 */
#include "wd/monitor/alert_logic.h"

#include <algorithm>

#include "wd/common/strings.h"

namespace wd::monitor {

bool ReceiverTextValid(std::string_view text) {
    const std::size_t at = text.find('@');
    // A valid receiver has an @ with at least one character after it, fits kMaxItemLength, and
    // uses only letters, digits, '-', '.', '_' and '@'; "a@b" passes, "a@" fails.
    if (at == std::string_view::npos || at + 1 >= text.size() || text.size() > kMaxItemLength)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '@';
    });
}

void AlertLogic::Fill(const std::string& smtpServer, const std::string& mailTo) {
    Server = smtpServer;
    Receivers.clear();
    Selected = -1;
    // Not cut as a split cuts: an OK without a change must store the receivers as they
    // were, and a cut address mails someone else.
    std::vector<std::string_view> receivers;
    SplitFields(mailTo, ',', receivers);
    Receivers.assign(receivers.begin(), receivers.end());
}

void AlertLogic::FormActivate() {
    EdtReceiverChange("");
    AddEnabled = false;
    DelEnabled = false;
}

void AlertLogic::EdtReceiverChange(const std::string& text) {
    Receiver = text;
    AddEnabled = ReceiverTextValid(text);
}

void AlertLogic::BtnAddClick() {
    if (!common::InStrings(Receivers, Receiver))
        Receivers.push_back(Receiver);
    EdtReceiverChange("");
    FocusReceiver = true;
}

void AlertLogic::LstReceiversEnter() {
    if (Selected >= 0)
        DelEnabled = true;
}

void AlertLogic::LstReceiversExit() {
    DelEnabled = true;
}

void AlertLogic::BtnDelClick() {
    DelEnabled = false;
    if (Selected < 0 || Selected >= int(Receivers.size()))
        return;
    Receivers.erase(Receivers.begin() + Selected);
    Selected = -1;
    FocusReceiver = true;
}

} // namespace wd::monitor
