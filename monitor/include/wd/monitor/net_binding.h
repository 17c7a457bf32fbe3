#pragma once
// The monitor's binding of the internet library WELKARO.DLL: loaded when an alert mail is
// to go out and freed when that mail has ended (one mail at a time). It belongs to the
// main thread.
#include <string>

#include "wd/outside/welkaro.h"
#include "wd/platform/module.h"

namespace wd::monitor {

class MailLibrary {
public:
    // LibraryName is what LoadLibrary is given (tests name a variant of the library).
    explicit MailLibrary(std::string libraryName = "WELKARO.DLL")
        : libraryName_(std::move(libraryName)) {}
    // At the end of the program the library is freed if it is still loaded.
    ~MailLibrary() { Free(); }
    MailLibrary(const MailLibrary&) = delete;
    MailLibrary& operator=(const MailLibrary&) = delete;

    // Loads the library unless it is loaded; false (and nothing kept) when the file or one
    // of its three exports is missing.
    bool LoadNetLibrary();
    // Starts a mail; true when the library took it. A mail that did not start leaves the
    // library loaded until the next mail or the end of the program.
    bool StartSendMail(const std::string& server, const std::string& sender,
                       const std::string& receivers, const std::string& subject,
                       const std::string& body);
    // Ends the running mail and frees the library; nothing when no mail runs.
    void EndNetSession();

    bool Loaded() const { return module_ != nullptr; }
    wd::outside::NetHandle TransferHandle() const { return transfer_; }

private:
    void Free();

    std::string libraryName_;
    wd::platform::ModuleHandle module_ = nullptr;
    wd::outside::GetFileEndFn getFileEnd_ = nullptr;
    wd::outside::WelkaroSendMailFn sendMail_ = nullptr;
    wd::outside::NetHandle transfer_ = 0;
};

} // namespace wd::monitor
