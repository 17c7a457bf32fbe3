#pragma once
// A file transfer (HTTP with a date, FTP without) and a mail (SMTP) on libcurl, run on
// a session's thread. Both answer the NetResult that NET_DONE carries.
#include <cstdint>
#include <optional>
#include <string>

#include "arguments.h"
#include "sessions.h"

namespace wd::outside::welkaro {

struct TransferRequest {
    bool http = false;            // HTTP (dated) or FTP
    std::string url;              // the whole URL, checked and encoded
    std::optional<int64_t> since; // If-Modified-Since, HTTP only
    std::string localFile;        // host path of the file to write
};

NetResult RunTransfer(const TransferRequest& request, Session& session);

// server: a checked "host[:port]".
NetResult RunMail(const std::string& server, const MailRequest& mail, Session& session);

} // namespace wd::outside::welkaro
