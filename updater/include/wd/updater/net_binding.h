#pragma once
// The updater's binding of the internet library WELKARO.DLL: a new load for every
// transfer, the transfer handle, and the end of a session.
#include <string>
#include <string_view>

#include "wd/outside/welkaro.h"
#include "wd/platform/module.h"
#include "wd/updater/utils.h"

namespace wd::updater {

using wd::outside::NetHandle;
using wd::outside::NetWindow;

// Lower-cased (ASCII), "\" turned into "/", and ending with "/": Server\Updates gives
// server/updates/.
std::string NormalizeSiteFolder(std::string_view text);

// A remote path is cut to this many characters.
inline constexpr size_t kMaxRemotePath = 255;

class TNetBinding {
public:
    // LibraryName is what LoadLibrary is given (tests name a variant of the library).
    explicit TNetBinding(std::string libraryName = "WELKARO.DLL")
        : libraryName_(std::move(libraryName)) {}
    // The end of the program ends a transfer still running and frees the library, as
    // the end of a Windows process would.
    ~TNetBinding();
    TNetBinding(const TNetBinding&) = delete;
    TNetBinding& operator=(const TNetBinding&) = delete;

    // SiteFile is host + "/" or "\" + path. False when it has no separator, the library
    // or one of GetFileBegin and GetFileEnd is missing (the library is freed again), or
    // GetFileBegin answers 0 (the library then stays loaded).
    bool StartGetFile(NetWindow window, const std::string& siteFile, const std::string& localFile);
    // The same with the local copy's date, which the library sends with the request.
    bool StartGetFileDated(NetWindow window, const std::string& siteFile,
                           const std::string& localFile, SystemTime date);
    // Ends the current transfer, if any, and frees the library.
    void EndNetSession();

    NetHandle TransferHandle() const { return transfer_; }
    bool Loaded() const { return module_ != nullptr; }

private:
    bool Start(NetWindow window, const std::string& siteFile, const std::string& localFile,
               const SystemTime* date);

    std::string libraryName_;
    wd::platform::ModuleHandle module_ = nullptr;
    wd::outside::GetFileEndFn getFileEnd_ = nullptr;
    NetHandle transfer_ = 0;
};

} // namespace wd::updater
