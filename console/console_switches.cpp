/*
 * Reads the console's switches from common::Switches into globals. Every one is reset first, so an
 * absent switch table leaves them all false and empty.
 */
#include "wd/console/console_switches.h"

#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/common/switches.h"

namespace wd::console {

bool SwitchSET = false;
bool SwitchCONFIG = false;
bool SwitchONLINE = false;
bool SwitchNOAVI = false;
bool SwitchCONFIGFILE = false;
std::string ConfigFileArg;
bool NoBitmaps = false;

void ReadConsoleSwitches() {
    SwitchSET = SwitchCONFIG = SwitchONLINE = SwitchNOAVI = SwitchCONFIGFILE = false;
    ConfigFileArg.clear();
    if (!common::Switches)
        return;
    std::string value;
    // SET and CONFIGFILE count only with a non-empty value. CONFIG, ONLINE and NOAVI need only be
    // present.
    SwitchSET = common::Switches->Find("SET", value) && !value.empty();
    SwitchCONFIG = common::Switches->Find("CONFIG", value);
    SwitchONLINE = common::Switches->Find("ONLINE", value);
    SwitchNOAVI = common::Switches->Find("NOAVI", value);
    SwitchCONFIGFILE = common::Switches->Find("CONFIGFILE", value) && !value.empty();
    if (SwitchCONFIGFILE)
        ConfigFileArg = value;
}

void StartSwitchUnit() {
    ReadConsoleSwitches();
}

void StartEnvironmentUnit() {
    // The value OFF in any letter case turns bitmaps off.
    NoBitmaps = common::UpCaseAscii(common::LocalText("Interface", "ShowBitmaps")) == "OFF";
}

} // namespace wd::console
