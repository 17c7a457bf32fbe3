// The internet library's notifications at the updater in any order and with any values,
// between its timers and buttons, over a notice and a downloaded program of any content.
// The phase and site stay in range, and nothing is ever reported finished or put over
// the target: no download here carries a valid signature.
//
// Input: the HTTP and FTP site counts, the dialog's answer, the notice's length and bytes,
// the program's length (16 bits) and bytes, then events of 9 bytes: the kind (0 a
// notification, 1 the connect timer, 2 the close timer, 3 the cancel button, 4 the
// window's activation) and two 32-bit little-endian values, wParam and lParam.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "wd/platform/dialog.h"
#include "wd/platform/drives.h"
#include "wd/updater/update_machine.h"

namespace fs = std::filesystem;
namespace pf = wd::platform;
using namespace wd::updater;

namespace {

// Downloads land beside the fuzz target: libFuzzer may end without running exit
// handlers, so nothing is left in /tmp.
const fs::path& Scratch() {
    static const fs::path dir =
        fs::read_symlink("/proc/self/exe").parent_path() / "updater_messages.dir";
    return dir;
}

uint32_t Value32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

bool TakeBytes(const uint8_t*& p, const uint8_t* end, size_t n, std::string& out) {
    if (static_cast<size_t>(end - p) < n)
        return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fs::create_directories(Scratch());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    if (end - p < 4)
        return 0;
    const unsigned httpCount = p[0] % 4, ftpCount = p[1] % 4, answer = p[2], noticeLength = p[3];
    p += 4;
    std::string notice, program;
    if (!TakeBytes(p, end, noticeLength, notice) || end - p < 2)
        return 0;
    const size_t programLength = p[0] | (p[1] << 8);
    p += 2;
    if (!TakeBytes(p, end, programLength, program))
        return 0;

    UpdateSettings s;
    for (unsigned i = 0; i < httpCount; ++i)
        s.HttpSites.push_back("h" + std::to_string(i) + ".example/");
    for (unsigned i = 0; i < ftpCount; ++i)
        s.FtpSites.push_back("f" + std::to_string(i) + ".example/");
    s.NoticeName = "update.txt";
    s.UpdateProgramName = "update.exe";
    s.TargetFolder = pf::ToWindowsPath(Scratch().string()) + "\\";
    s.TargetPath = s.TargetFolder + "WDFWUPD.EXE";
    const fs::path target = Scratch() / "WDFWUPD.EXE";
    fs::remove(target);
    std::ofstream(Scratch() / "update.txt", std::ios::binary) << notice;
    std::ofstream(Scratch() / "update.exe", std::ios::binary) << program;

    const uint32_t answers[] = {pf::DIALOG_OK, pf::DIALOG_CANCEL, 0};
    pf::DialogPresenter previous = pf::SetDialogPresenter([&](const pf::DialogRequest& r) {
        const uint32_t a = answers[answer % 3];
        return a ? a : (answer & 4 ? r.timeoutResult : r.closeResult);
    });
    {
        // No library: every transfer fails to start, and the notifications come from the
        // input alone.
        TUpdateMachine machine(s, 0, (Scratch() / "NOLIBRARY.DLL").string());
        const size_t sites = std::max(s.HttpSites.size(), s.FtpSites.size());
        machine.Changed = [&] {
            const Phase phase = machine.CurrentPhase();
            CHECK(phase == PHASE_IDLE || phase == PHASE_NOTICE || phase == PHASE_PROGRAM);
            CHECK(machine.SiteIndex() >= 0 && size_t(machine.SiteIndex()) <= sites);
            CHECK(machine.Status() != "Finished.");
            CHECK(!fs::exists(target));
        };
        for (; end - p >= 9; p += 9) {
            switch (p[0] % 5) {
            case 0:
                machine.TransferMessage(Value32(p + 1), static_cast<int32_t>(Value32(p + 5)));
                break;
            case 1:
                machine.TmrConnectTimer();
                break;
            case 2:
                machine.TmrCloseTimer();
                break;
            case 3:
                machine.BtnCancelClick();
                break;
            case 4:
                machine.FormActivate();
                break;
            }
        }
    }
    pf::SetDialogPresenter(previous);
    CHECK(!fs::exists(target));
    return 0;
}
