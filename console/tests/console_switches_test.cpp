// The console's switches as the command line gives them.
#include <gtest/gtest.h>

#include "wd/common/switches.h"
#include "wd/console/console_switches.h"

namespace wd::console {
namespace {

// Every case parses a new line into one shared switches object and then copies the results into
// the console's globals. Each expected row reflects only its own line, so nothing may carry over
// from an earlier case.
TEST(ConsoleSwitches, EachSwitchNeedsWhatItsFlagAsksFor) {
    struct Case {
        const char* line;
        bool set, config, online, noavi, configfile;
        const char* arg;
    } cases[] = {
        {"wdfw.exe", false, false, false, false, false, ""},
        {"wdfw.exe /CONFIG", false, true, false, false, false, ""},
        {"wdfw.exe /config=whatever", false, true, false, false, false, ""},
        {"wdfw.exe /ONLINE", false, false, true, false, false, ""},
        {"wdfw.exe /NOAVI", false, false, false, true, false, ""},
        // SET counts only with a value.
        {"wdfw.exe /SET", false, false, false, false, false, ""},
        {"wdfw.exe /SET=", false, false, false, false, false, ""},
        {"wdfw.exe /SET=1", true, false, false, false, false, ""},
        {"wdfw.exe /SET 1", true, false, false, false, false, ""},
        // The letter after CONFIG is F: CONFIGFILE never sets CONFIG.
        {"wdfw.exe /CONFIGFILE=C:\\OTHER.CFG", false, false, false, false, true, "C:\\OTHER.CFG"},
        {"wdfw.exe /CONFIGFILE=C:\\OTHER.CFG /CONFIG", false, true, false, false, true,
         "C:\\OTHER.CFG"},
        {"wdfw.exe /CONFIGFILE=", false, false, false, false, false, ""},
        {"wdfw.exe /CONFIG /ONLINE /NOAVI", false, true, true, true, false, ""},
        // Other switches have no effect.
        {"wdfw.exe /MSG=DE /ONLINEX /CONFIGURE", false, false, false, false, false, ""},
    };
    // ReadConsoleSwitches reads this global, so it is made before the cases and reset afterwards
    // so later tests find none.
    common::Switches = std::make_unique<common::TSwitchesClass>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        common::Switches->Parse(c.line);
        ReadConsoleSwitches();
        // CONFIG is set by /config=whatever regardless of case or value. SET needs a non-empty
        // value, given after "=" or a space. An empty CONFIGFILE value sets neither the flag nor
        // the argument.
        EXPECT_EQ(SwitchSET, c.set);
        EXPECT_EQ(SwitchCONFIG, c.config);
        EXPECT_EQ(SwitchONLINE, c.online);
        EXPECT_EQ(SwitchNOAVI, c.noavi);
        EXPECT_EQ(SwitchCONFIGFILE, c.configfile);
        EXPECT_EQ(ConfigFileArg, c.arg);
    }
    common::Switches.reset();
}

} // namespace
} // namespace wd::console
