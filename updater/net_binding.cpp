/*
 * Binds the updater to a transfer library loaded at run time. Each Start loads it, looks up its
 * begin and end entry points and begins one transfer that notifies the given window. EndNetSession
 * ends that transfer and unloads the library, and the destructor does both.
 */
#include "wd/updater/net_binding.h"

#include "wd/common/strings.h"

namespace wd::updater {

namespace pf = wd::platform;
namespace net = wd::outside;

std::string NormalizeSiteFolder(std::string_view text) {
    std::string out = common::LowCaseAscii(text);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

// After a begin call that returned 0, the library stays loaded with no transfer; EndNetSession
// skips that case, so the library is freed here.
TNetBinding::~TNetBinding() {
    EndNetSession();
    if (module_)
        pf::FreeLibrary(module_);
}

// Splits at the first slash or backslash: "host/dir/notice.txt" gives host "host" and path
// "dir/notice.txt", with the path cut to kMaxRemotePath characters.
bool TNetBinding::Start(NetWindow window, const std::string& siteFile, const std::string& localFile,
                        const SystemTime* date) {
    const size_t p = siteFile.find_first_of("\\/");
    if (p == std::string::npos)
        return false;
    const std::string host = siteFile.substr(0, p);
    const std::string path = siteFile.substr(p + 1, kMaxRemotePath);
    // A new load for every transfer: the library's state never outlives a session.
    module_ = pf::LoadLibrary(libraryName_);
    if (!module_)
        return false;
    auto begin =
        reinterpret_cast<net::GetFileBeginFn>(pf::GetProcAddress(module_, net::kGetFileBeginName));
    getFileEnd_ =
        reinterpret_cast<net::GetFileEndFn>(pf::GetProcAddress(module_, net::kGetFileEndName));
    if (!begin || !getFileEnd_) {
        pf::FreeLibrary(module_);
        module_ = nullptr;
        getFileEnd_ = nullptr;
        return false;
    }
    // A zero handle means the transfer did not begin; the last argument is 0 with a date and -1
    // without one.
    transfer_ = begin(host.c_str(), path.c_str(), localFile.c_str(), window, date, date ? 0 : -1);
    return transfer_ != 0;
}

bool TNetBinding::StartGetFile(NetWindow window, const std::string& siteFile,
                               const std::string& localFile) {
    return Start(window, siteFile, localFile, nullptr);
}

bool TNetBinding::StartGetFileDated(NetWindow window, const std::string& siteFile,
                                    const std::string& localFile, SystemTime date) {
    return Start(window, siteFile, localFile, &date);
}

void TNetBinding::EndNetSession() {
    if (transfer_ == 0)
        return;
    getFileEnd_(transfer_);
    transfer_ = 0;
    pf::FreeLibrary(module_);
    module_ = nullptr;
    getFileEnd_ = nullptr;
}

} // namespace wd::updater
