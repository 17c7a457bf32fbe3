// The command-line switch parser.
#include <gtest/gtest.h>

#include <string>

#include "wd/common/switches.h"

namespace wd::common {
namespace {

struct FindCase {
    const char* commandLine;
    const char* name;
    bool found;
    const char* value;
};

void CheckFind(const TSwitchesClass& prototype, const FindCase& c) {
    SCOPED_TRACE(std::string(c.commandLine) + " | " + c.name);
    TSwitchesClass sw = prototype;
    sw.Parse(c.commandLine);
    std::string value = "stale";
    EXPECT_EQ(sw.Find(c.name, value), c.found);
    EXPECT_EQ(value, c.value);
}

TEST(Switches, FindFollowsTheSegmentRules) {
    const FindCase cases[] = {
        {"wdfw.exe /MSG=HEB", "MSG", true, "HEB"},
        {"wdfw.exe /msg HEB", "MSG", true, "HEB"},
        {"wdfw.exe /Msg=HEB /NOAVI", "MSG", true, "HEB"},
        {"wdfw.exe /MSG = HEB", "MSG", true, "= HEB"},
        {"wdfw.exe /MSG", "MSG", true, ""},
        {"wdfw.exe /MSG=", "MSG", true, ""},
        {"wdfw.exe /MSG==X", "MSG", true, "=X"},
        {"wdfw.exe /MSGX", "MSG", false, ""},
        {"wdfw.exe /MSGX=1", "MSG", false, ""},
        {"wdfw.exe / MSG", "MSG", false, ""},
        {"wdfw.exe", "MSG", false, ""},
        {"wdfw.exe MSG=HEB", "MSG", false, ""},
        {"wdfw.exe /msg=heb", "msg", true, "heb"}, // the value keeps its case
        // The first matching segment wins.
        {"wdfw.exe /MSG=A /MSG=B", "MSG", true, "A"},
        {"wdfw.exe /MSGX=1 /MSG=B", "MSG", true, "B"},
        // CONFIG is not CONFIGFILE: the character after the name is F.
        {"wdfw.exe /CONFIGFILE=C:\\OTHER.CFG", "CONFIG", false, ""},
        {"wdfw.exe /CONFIGFILE=C:\\OTHER.CFG", "CONFIGFILE", true, "C:\\OTHER.CFG"},
        {"wdfw.exe /CONFIGFILE=C:\\OTHER.CFG /CONFIG", "CONFIG", true, ""},
        {"wdfw.exe /CONFIGFILE=", "CONFIGFILE", true, ""},
        {"wdfw.exe /SET", "SET", true, ""},
        {"wdfw.exe /SET=1", "SET", true, "1"},
        // Trailing blanks before the next switch belong to the segment and are trimmed.
        {"wdfw.exe /SET=1    /NOAVI", "SET", true, "1"},
        {"wdfw.exe /SET\t1", "SET", false, ""}, // only a blank or "=" ends the name
        // A value can hold no "/": it begins the next switch.
        {"wdfw.exe /CONFIGFILE=C:/A.CFG", "CONFIGFILE", true, "C:"},
        {"wdfw.exe /CONFIGFILE=C:/A.CFG", "A.CFG", true, ""},
        // The program path before the first "/" is skipped even when it looks like a switch.
        {"C:\\MSG=X\\wdfw.exe /NOAVI", "MSG", false, ""},
        // A host path comes whole, quoted when it holds a blank: its "/" part no switches.
        {"/MSG=X", "MSG", false, ""},
        {"/opt/config/wdfw.exe /NOAVI", "CONFIG", false, ""},
        {"/opt/wd\\1/msg=x/wdfw.exe /MSG=Y", "MSG", true, "Y"},
        {"\"/opt/my set/set=1/wdfw.exe\" /CONFIG", "SET", false, ""},
        {"\"/opt/my set/set=1/wdfw.exe\" /CONFIG", "CONFIG", true, ""},
        {"  /opt/wdfw.exe\t/SET=2", "SET", true, "2"},
        {"wdfw.exe /", "", true, ""},
        {"wdfw.exe //MSG", "MSG", true, ""},
    };
    for (const auto& c : cases)
        CheckFind(TSwitchesClass(), c);
}

TEST(Switches, NameIsCutToFortyCharacters) {
    const std::string forty(40, 'N');
    TSwitchesClass sw;
    std::string value;
    sw.Parse("p.exe /" + forty + "=v");
    ASSERT_TRUE(sw.Find(forty + "XYZ", value));
    EXPECT_EQ(value, "v");
    sw.Parse("p.exe /" + forty + "XYZ");
    EXPECT_FALSE(sw.Find(forty + "XYZ", value));
}

TEST(Switches, MonitorCutsValuesAt255Characters) {
    const std::string longValue(300, 'v');
    const std::string commandLine = "Pelroam.exe /MSG=" + longValue;
    std::string value;

    TSwitchesClass console;
    console.Parse(commandLine);
    ASSERT_TRUE(console.Find("MSG", value));
    EXPECT_EQ(value.size(), 300u);

    TSwitchesClass monitor(255);
    monitor.Parse(commandLine);
    ASSERT_TRUE(monitor.Find("MSG", value));
    EXPECT_EQ(value, longValue.substr(0, 255));

    // Trimmed first, then cut: leading blanks do not use up the 255 characters.
    monitor.Parse("Pelroam.exe /MSG " + std::string(10, ' ') + longValue);
    ASSERT_TRUE(monitor.Find("MSG", value));
    EXPECT_EQ(value, longValue.substr(0, 255));
}

} // namespace
} // namespace wd::common
