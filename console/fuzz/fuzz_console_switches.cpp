// The console's command line: any switches behind a program path in any of the forms the
// platform gives it (Windows form, host path, quoted host path with blanks). The path
// never counts, the console's flags follow their switches, and a value holds no "/" and
// no blanks at its ends; the monitor's parser gives the same values cut to 255 bytes.
//
// Input: a byte choosing the program path's form and the path's text up to a NUL, then
// the rest of the command line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "wd/common/switches.h"
#include "wd/console/console_switches.h"

using namespace wd;

namespace {

const char* const kNames[] = {"SET", "CONFIG", "ONLINE", "NOAVI", "CONFIGFILE", "MSG"};

struct Found {
    bool present[6] = {};
    std::string values[6];
    bool operator==(const Found&) const = default;
};

Found FindAll(const common::TSwitchesClass& switches) {
    Found f;
    for (int i = 0; i < 6; ++i)
        f.present[i] = switches.Find(kNames[i], f.values[i]);
    return f;
}

// The path as the platform would put it first on the command line.
std::string ProgramPath(uint8_t form, std::string path) {
    for (char& c : path)
        if (c == '"' || c == ' ' || c == '\t' || (form % 3 == 0 && c == '/'))
            c = '_';
    switch (form % 3) {
    case 0:
        return "C:\\" + path;
    case 1:
        return "/" + path;
    default:
        return "\"/" + path + " x\"";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = rest.find('\0');
    const std::string path(rest.substr(0, nul));
    const std::string switches(nul == std::string_view::npos ? "" : rest.substr(nul + 1));

    common::Switches = std::make_unique<common::TSwitchesClass>();
    common::Switches->Parse(ProgramPath(data[0], path) + " " + switches);
    const Found found = FindAll(*common::Switches);
    common::TSwitchesClass plain;
    plain.Parse("wdfw.exe " + switches);
    CHECK(found == FindAll(plain));
    for (int i = 0; i < 6; ++i) {
        const std::string& v = found.values[i];
        CHECK(found.present[i] || v.empty());
        CHECK(v.find('/') == std::string::npos);
        CHECK(v.empty() || (v.front() != ' ' && v.back() != ' '));
    }

    console::ReadConsoleSwitches();
    CHECK(console::SwitchSET == (found.present[0] && !found.values[0].empty()));
    CHECK(console::SwitchCONFIG == found.present[1]);
    CHECK(console::SwitchONLINE == found.present[2]);
    CHECK(console::SwitchNOAVI == found.present[3]);
    CHECK(console::SwitchCONFIGFILE == (found.present[4] && !found.values[4].empty()));
    CHECK(console::ConfigFileArg == (console::SwitchCONFIGFILE ? found.values[4] : ""));

    common::TSwitchesClass monitor(255);
    monitor.Parse(common::Switches->CommandText);
    const Found cut = FindAll(monitor);
    for (int i = 0; i < 6; ++i)
        CHECK(cut.present[i] == found.present[i] &&
              cut.values[i] == found.values[i].substr(0, 255));
    common::Switches.reset();
    return 0;
}
