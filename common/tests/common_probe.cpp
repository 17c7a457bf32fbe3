// A tiny program built on the shared units: it starts them as the program kind named by
// WD_PROBE_KIND (console, monitor, updater) and writes what it found, one "name=value"
// line each, to the file named by WD_PROBE_OUT. Tests copy it into a folder under a
// program's name (wdfw.exe ...) beside the tables and settings they want it to see.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/common/startup.h"
#include "wd/common/switches.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Items of a "|"-separated list.
std::vector<std::string> Items(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, '|');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

} // namespace

int main() {
    using namespace wd::common;
    const std::string kind = Env("WD_PROBE_KIND");
    SharedUnits units(kind == "monitor"   ? ProgramKind::Monitor
                      : kind == "updater" ? ProgramKind::Updater
                                          : ProgramKind::Console);

    std::ofstream out(Env("WD_PROBE_OUT"), std::ios::binary | std::ios::trunc);
    out << "extension=" << MsgExtension << "\n";
    out << "table=" << (MessageTable ? "loaded" : "none") << "\n";
    out << "switches=" << (Switches ? "yes" : "none") << "\n";
    if (Switches) {
        for (const std::string& name : Items(Env("WD_PROBE_SWITCHES"))) {
            std::string value;
            const bool found = Switches->Find(name, value);
            out << "switch " << name << "=" << (found ? "found " + value : "absent") << "\n";
        }
    }
    out << "font=" << InterfaceFont << "\n";
    out << "japanese=" << InterfaceJapanese << "\n";
    out << "hebrew=" << InterfaceHebrew << "\n";
    for (const std::string& key : Items(Env("WD_PROBE_MSG")))
        out << "msg " << key << "=" << MsgText(key) << "\n";
    // Section and key separated by ":".
    for (const std::string& item : Items(Env("WD_PROBE_LOCAL"))) {
        const std::size_t colon = item.find(':');
        out << "local " << item << "=" << LocalText(item.substr(0, colon), item.substr(colon + 1))
            << "\n";
    }
    return out ? 0 : 1;
}
