/*
 * Loads the mail library on first use and binds its entry points. A nonzero transfer handle marks
 * a mail in progress; ending it calls the library's end routine and unloads the library, so each
 * send loads it anew.
 */
#include "wd/monitor/net_binding.h"

namespace wd::monitor {

namespace pf = wd::platform;
namespace net = wd::outside;

bool MailLibrary::LoadNetLibrary() {
    if (module_)
        return true;
    module_ = pf::LoadLibrary(libraryName_);
    if (!module_)
        return false;
    // The begin entry point is only required to exist; it is not kept.
    const bool hasBegin = pf::GetProcAddress(module_, net::kGetFileBeginName) != nullptr;
    getFileEnd_ =
        reinterpret_cast<net::GetFileEndFn>(pf::GetProcAddress(module_, net::kGetFileEndName));
    sendMail_ = reinterpret_cast<net::WelkaroSendMailFn>(
        pf::GetProcAddress(module_, net::kWelkaroSendMailName));
    // If any entry point is missing the library is released at once, so a later send tries to load
    // it again.
    if (!hasBegin || !getFileEnd_ || !sendMail_) {
        Free();
        return false;
    }
    return true;
}

bool MailLibrary::StartSendMail(const std::string& server, const std::string& sender,
                                const std::string& receivers, const std::string& subject,
                                const std::string& body) {
    if (!LoadNetLibrary())
        return false;
    transfer_ = sendMail_(server.c_str(), sender.c_str(), receivers.c_str(), subject.c_str(),
                          body.c_str(), 0);
    // A zero handle means the send did not start; the library stays loaded for the next attempt.
    return transfer_ != 0;
}

void MailLibrary::EndNetSession() {
    // With no transfer running there is nothing to end, and the library is not released.
    if (transfer_ == 0)
        return;
    getFileEnd_(transfer_);
    transfer_ = 0;
    Free();
}

void MailLibrary::Free() {
    if (module_)
        pf::FreeLibrary(module_);
    module_ = nullptr;
    getFileEnd_ = nullptr;
    sendMail_ = nullptr;
}

} // namespace wd::monitor
