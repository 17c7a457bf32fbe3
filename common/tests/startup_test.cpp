// The shared units as a real program sees them: the probe program is copied into a scratch
// folder under a program's name, beside the tables and settings of each case, and run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_env.h"

namespace wd::common {
namespace {

namespace fs = std::filesystem;

// Runs the probe program the way a real program of the suite would start. RunProbe builds a
// scratch folder from a Probe and copies the probe in under the chosen program name. It writes the
// case's files and optional registry text, passes the rest through environment variables, and
// reads back the probe's name=value report. ExpectLines then checks only the names a case lists,
// so each case states just what it cares about. Through this path the tests drive switch parsing,
// the choice of message table, the interface font and language, and local texts.
struct Probe {
    std::string folder = "suite"; // below the scratch folder
    std::string program = "wdfw.exe";
    // Passed to the probe as WD_PROBE_KIND; the cases use console, monitor and updater.
    std::string kind = "console";
    // Appended after the program path in argv, one element per argument.
    std::vector<std::string> args{};
    std::map<std::string, std::string> files{}; // name in the program folder -> content
    std::string registry{};                     // REGEDIT4 text; empty for the defaults
    std::string switches{}, msg{}, local{};     // "|"-separated names to report
};

// Runs the probe and gives its "name=value" lines.
std::map<std::string, std::string> RunProbe(const Probe& p) {
    wd::test::TempDir tmp;
    const fs::path folder = tmp / p.folder;
    fs::create_directories(folder);
    const fs::path program = folder / p.program;
    // The probe is copied under the program's own name; the cases show that table files are then
    // looked up beside it under that name, and an extensionless name such as wdfw is copied as is.
    fs::copy_file(WD_PROBE_PATH, program);
    for (const auto& [name, content] : p.files)
        wd::test::WriteFile(folder / name, content);
    std::map<std::string, std::string> env = {
        {"WD_PROBE_KIND", p.kind},         {"WD_PROBE_OUT", (tmp / "out.txt").string()},
        {"WD_PROBE_SWITCHES", p.switches}, {"WD_PROBE_MSG", p.msg},
        {"WD_PROBE_LOCAL", p.local},
    };
    // The registry text goes to a file beside out.txt, outside the program folder, and its path
    // reaches the probe through WD_REGISTRY.
    if (!p.registry.empty()) {
        wd::test::WriteFile(tmp / "registry.reg", p.registry);
        env["WD_REGISTRY"] = (tmp / "registry.reg").string();
    }

    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), p.args.begin(), p.args.end());
    // A non-zero exit fails the case, but the report is still read, so ExpectLines can still show
    // which lines are missing.
    EXPECT_EQ(wd::test::RunProgram(argv, {.outFile = {}, .errFile = {}, .env = env}), 0);

    std::map<std::string, std::string> out;
    std::istringstream in(wd::test::ReadFile(tmp / "out.txt"));
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        // The line is split at the first '=', so a value may hold '='. For example, 'switch
        // MSG=found HEB' gives the name 'switch MSG' and the value 'found HEB'. A line without '='
        // maps to an empty value, and a repeated name keeps its last value.
        out[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    return out;
}

void ExpectLines(const std::map<std::string, std::string>& out,
                 const std::map<std::string, std::string>& expected) {
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        const auto it = out.find(name);
        // ASSERT_NE leaves only ExpectLines, so one missing line skips just its own value check
        // and the names after it are still checked.
        ASSERT_NE(it, out.end());
        EXPECT_EQ(it->second, value);
    }
}

std::string FontPackageRegistry(const std::string& font) {
    // REGEDIT4 text with CRLF line ends that sets FontPackage under the FontAssoc key; the font
    // name goes between the quotes as is, with no escaping.
    return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\system\\CurrentControlSet\\control\\FontAssoc\\"
           "Associated DefaultFonts]\r\n\"FontPackage\"=\"" +
           font + "\"\r\n";
}

TEST(Startup, SwitchesOfAProgramInAFolderNamedConfig) {
    // The host path holds "/config/", but the command line carries the program path in
    // Windows form, so no switch CONFIG appears; CONFIGFILE does not match CONFIG either.
    Probe p;
    p.folder = "x/config/y";
    p.args = {"/MSG=HEB", "/CONFIGFILE=C:\\OTHER.CFG"};
    // Both tables keep the key in the first 20 columns: 'Exit' plus 16 blanks, then the text; the
    // HEB table holds the text the test expects to win.
    p.files = {{"wdfw.HEB", "Exit                Ende\n"},
               {"wdfw.MSG", "Exit                Quit\n"}};
    p.switches = "MSG|CONFIG|CONFIGFILE";
    p.msg = "Exit";
    ExpectLines(RunProbe(p), {{"extension", "HEB"},
                              {"switch MSG", "found HEB"},
                              {"switch CONFIG", "absent"},
                              {"switch CONFIGFILE", "found C:\\OTHER.CFG"},
                              {"msg Exit", "Ende"}});
}

TEST(Startup, TheTableFileFollowsSwitchMsgAndTheProgramKind) {
    const std::string heb = "Exit                Ende\n";
    const std::string msg = "Exit                Quit\n";
    // 300 characters, more than the 255 the monitor keeps.
    const std::string longExt(300, 'L');
    const struct {
        const char* what;
        // The cases use designated initializers, which must name Probe's members in declaration
        // order: folder, program, kind, args, files, registry, switches, msg, local.
        Probe probe;
        // Only the names listed here are checked; in the 'found ' case, the empty text after
        // 'found ' is the switch's empty value.
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"the MSG table when the chosen one is missing",
         {.args = {"/MSG=HEB"}, .files = {{"wdfw.MSG", msg}}, .msg = "Exit"},
         {{"extension", "HEB"}, {"table", "loaded"}, {"msg Exit", "Quit"}}},
        {"the chosen table, in any case of the switch",
         {.args = {"/msg", "heb"}, .files = {{"wdfw.heb", heb}, {"wdfw.MSG", msg}}, .msg = "Exit"},
         {{"extension", "heb"}, {"msg Exit", "Ende"}}},
        {"/MSG without a value",
         {.args = {"/MSG"}, .files = {{"wdfw.MSG", msg}}, .switches = "MSG", .msg = "Exit"},
         {{"extension", "MSG"}, {"switch MSG", "found "}, {"msg Exit", "Quit"}}},
        {"/MSGX=1 is no MSG",
         {.args = {"/MSGX=1"}, .files = {{"wdfw.HEB", heb}}, .switches = "MSG", .msg = "Exit"},
         {{"extension", "MSG"}, {"switch MSG", "absent"}, {"table", "none"}, {"msg Exit", "Exit"}}},
        {"no table at all",
         {.msg = "Exit|Registry Key"},
         {{"table", "none"}, {"msg Exit", "Exit"}, {"msg Registry Key", "Registry Key"}}},
        {"the monitor cuts the switch value at 255",
         {.program = "Pelroam.exe",
          .kind = "monitor",
          .args = {"/MSG=" + longExt},
          .files = {{"Pelroam.MSG", msg}},
          .msg = "Exit"},
         {{"extension", longExt.substr(0, 255)}, {"msg Exit", "Quit"}, {"font", ""}}},
        {"the updater has no switches and reads its MSG table only",
         {.program = "wdftp.exe",
          .kind = "updater",
          .args = {"/MSG=HEB"},
          .files = {{"wdftp.HEB", heb}, {"wdftp.MSG", msg}},
          .msg = "Exit"},
         {{"switches", "none"}, {"msg Exit", "Quit"}}},
        {"the updater without its MSG table has none",
         {.program = "wdftp.exe", .kind = "updater", .files = {{"wdftp.HEB", heb}}, .msg = "Exit"},
         {{"table", "none"}, {"msg Exit", "Exit"}}},
        {"a program without an extension",
         {.program = "wdfw", .args = {"/MSG=HEB"}, .files = {{"wdfw.HEB", heb}}, .msg = "Exit"},
         {{"msg Exit", "Ende"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLines(RunProbe(c.probe), c.expected);
    }
}

TEST(Startup, InterfaceFontAndLanguage) {
    const std::string arial = "[Interface]\r\nInterface Font=Arial\r\n";
    const struct {
        const char* what;
        Probe probe;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"no setting and no table entry", {}, {{"font", "MS Sans Serif"}, {"japanese", "0"}}},
        {"the settings file", {.files = {{"GLOBAL.INI", arial}}}, {{"font", "Arial"}}},
        {"the registry's FontPackage wins",
         {.files = {{"GLOBAL.INI", arial}}, .registry = FontPackageRegistry("Package Font")},
         {{"font", "Package Font"}}},
        {"a FontPackage too long for its buffer is not read",
         {.files = {{"GLOBAL.INI", arial}}, .registry = FontPackageRegistry(std::string(255, 'F'))},
         {{"font", "Arial"}}},
        {"the table when the settings file has none",
         {.files = {{"wdfw.MSG", "Interface Font      Tahoma\n"}}},
         {{"font", "Tahoma"}}},
        {"a table entry that is the key itself",
         {.files = {{"wdfw.MSG", "Interface Font      Interface Font\n"}}},
         {{"font", "MS Sans Serif"}}},
        {"the updater takes the font from its table only",
         {.program = "wdftp.exe",
          .kind = "updater",
          .files = {{"GLOBAL.INI", arial}, {"wdftp.MSG", "Interface Font      Courier New\n"}}},
         {{"font", "Courier New"}, {"japanese", "0"}}},
        {"the updater ignores the settings file",
         {.program = "wdftp.exe", .kind = "updater", .files = {{"GLOBAL.INI", arial}}},
         {{"font", "MS Sans Serif"}}},
        {"Japanese, spelled exactly",
         {.files = {{"GLOBAL.INI", "[Interface]\nInterface Language=Japanese\n"}}},
         {{"japanese", "1"}, {"hebrew", "0"}}},
        {"japanese in lower case is not Japanese",
         {.files = {{"GLOBAL.INI", "[Interface]\nInterface Language=japanese\n"}}},
         {{"japanese", "0"}}},
        {"Hebrew from the table without a settings file",
         {.files = {{"wdfw.MSG", "Interface Language  Hebrew\n"}}},
         {{"hebrew", "1"}, {"japanese", "0"}}},
        {"the monitor has no interface settings",
         {.program = "Pelroam.exe", .kind = "monitor", .files = {{"GLOBAL.INI", arial}}},
         {{"font", ""}}},
    };
    // The cases show the order for the font: the registry's FontPackage, then GLOBAL.INI, then the
    // message table, then MS Sans Serif. A table entry equal to its key counts as none, and the
    // updater skips GLOBAL.INI.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLines(RunProbe(c.probe), c.expected);
    }
}

TEST(Startup, LocalTextTakesTheSettingsFileThenTheTableThenTheKey) {
    Probe p;
    // RcmFN is present in GLOBAL.INI but empty, and WDFTP.EXE is in neither file, which lets the
    // report show each fallback.
    p.files = {{"GLOBAL.INI", "[Files]\r\nCfgFN=MY.CFG\r\nRcmFN=\r\n"},
               {"wdfw.MSG", "CfgFN               TABLE.CFG\nRcmFN               TABLE.RCM\n"}};
    // Each entry is section:key; its report line is named 'local ' plus the entry exactly as
    // written, case included.
    p.local = "Files:CfgFN|files:cfgfn|Files:RcmFN|Other:CfgFN|Files:WDFTP.EXE";
    ExpectLines(RunProbe(p),
                {{"local Files:CfgFN", "MY.CFG"},
                 {"local files:cfgfn", "MY.CFG"},
                 {"local Files:RcmFN", "TABLE.RCM"}, // present but empty counts as missing
                 {"local Other:CfgFN", "TABLE.CFG"}, // the section plays no part
                 {"local Files:WDFTP.EXE", "WDFTP.EXE"}});
}

} // namespace
} // namespace wd::common
