// WELKARO.DLL: the exports. Arguments are checked here, on the caller's thread; the
// network work runs on the session's own thread.
#include <ctime>
#include <string>

#include "arguments.h"
#include "exports.h"
#include "sessions.h"
#include "transfer.h"
#include "wd/platform/drives.h"

using namespace wd::outside;
using namespace wd::outside::welkaro;

// Returns 0 for any refused argument, before any session exists; otherwise it returns the handle
// that StartSession gives.
WELKARO_EXPORT NetHandle GetFileBegin(const char* host, const char* path, const char* localFile,
                                      NetWindow window, const NetSystemTime* date, int32_t dated) {
    // dated must be exactly 0 or -1, and the host goes through IsServerName before it can reach
    // the URL.
    if (!host || !path || !*path || !localFile || !IsServerName(host) ||
        (dated != 0 && dated != -1))
        return 0;
    TransferRequest r;
    // 0 selects HTTP with a date; -1 selects FTP, where date is never read.
    r.http = dated == 0;
    if (r.http) {
        // HTTP needs a date: ModifiedSince refuses impossible dates and leaves since empty for
        // year zero, which asks unconditionally.
        if (!date || !ModifiedSince(*date, r.since))
            return 0;
    }
    r.url = std::string(r.http ? "http://" : "ftp://") + host + "/" + UrlPath(path);
    r.localFile = wd::platform::ResolvePath(localFile);
    // An empty result, as for an unmapped drive, refuses the call.
    if (r.localFile.empty())
        return 0;
    // The lambda captures its own copy of r, so the session thread never reads the caller's
    // strings.
    return StartSession(window, [r](Session& s) { return RunTransfer(r, s); });
}

WELKARO_EXPORT void GetFileEnd(NetHandle handle) {
    EndSession(handle);
}

#ifndef WELKARO_NO_MAIL
// Built only without WELKARO_NO_MAIL, so the no_mail variant lacks this export; the last argument
// is ignored.
WELKARO_EXPORT NetHandle WelkaroSendMail(const char* server, const char* sender,
                                         const char* receivers, const char* subject,
                                         const char* body, int32_t /*reserved*/) {
    if (!server || !sender || !receivers || !subject || !body || !IsServerName(server))
        return 0;
    auto mail = MakeMail(sender, receivers, subject, body, std::time(nullptr));
    if (!mail)
        return 0;
    // server is copied into a std::string because the caller's pointer is only read during this
    // call, and the built mail is moved into the lambda.
    return StartSession(0, [server = std::string(server), mail = std::move(*mail)](Session& s) {
        return RunMail(server, mail, s);
    });
}
#endif
