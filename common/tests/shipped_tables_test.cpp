// The data files the product ships: every message-table key that is a name gets its text,
// no entry's text begins inside the key's columns, and the settings file reads as meant.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_env.h"
#include "wd/common/message_table.h"
#include "wd/common/settings.h"

namespace wd::common {
namespace {

// Checks the message tables and settings file kept in the source tree's data folder. ShippedTable
// loads a file's text. The first test looks named keys up with ParseMessageTable and FindMessage.
// The second parses each line on its own to inspect the key it yields. The third reads the suite
// defaults with IniReadString.
std::string ShippedTable(const std::string& name) {
    const auto file = wd::test::SourceDir() / "data" / name;
    // A missing file is only recorded as a failure that does not stop the test; the read below
    // still runs.
    if (!std::filesystem::exists(file))
        ADD_FAILURE() << "missing " << file;
    return wd::test::ReadFile(file);
}

TEST(ShippedTables, KeysThatAreNamesHaveTheirTexts) {
    const struct {
        const char* table;
        // Fixed at 24 entries: a shorter list leaves the rest as null pointers, which end the key
        // loop, while the first list fills all 24, so that loop runs to the array's end instead.
        const char* keys[24];
    } cases[] = {
        {"wdfw.MSG",
         {"Registry Key", "msgIOerr02", "msgIOerr03", "msgIOErr04", "msgIOerr05", "msgIOerr08",
          "msgInvDrive",  "msgIOerr10", "msgIOerr96", "msgIOerr15", "msgIOerr17", "msgIOerr1B",
          "msgIOerr1C",   "msgIOerr1D", "msgIOerr1E", "msgIOerr1F", "msgIOerr20", "msgIOerr53",
          "msgIOerr64",   "msgIOerr65", "msgIOErr9C", "msgIOErr9D", "msgIOerrA2", "btnUpdate"}},
        {"wdfw.MSG",
         {"grpReport", "PasswordWarn1", "PasswordWarn2", "btnExt", "MailTab", "FtpTab",
          "VerifyShulter", "IllegalFileNameChar", "Product Name", "Service no answer",
          "Wildcard in folder", "Colon in folder", "Folder too long", "Switch not taken",
          "Config changed", "Config not read"}},
        {"wdftp.MSG", {"Title"}},
    };
    for (const auto& c : cases) {
        // Parsed once per case; wdfw.MSG appears in two cases, and each case parses it again on
        // its own.
        auto table = ParseMessageTable(ShippedTable(c.table));
        for (const char* key : c.keys) {
            if (!key)
                break;
            SCOPED_TRACE(std::string(c.table) + ": " + key);
            const TMessageTable* e = FindMessage(table.get(), key);
            // A missing key stops the whole test, since the text check below reads through this
            // pointer.
            ASSERT_NE(e, nullptr);
            EXPECT_FALSE(e->Text.empty());
        }
    }
}

TEST(ShippedTables, EveryEntryKeepsItsKeyInTheFirstTwentyColumns) {
    for (const char* name : {"wdfw.MSG", "Pelroam.MSG", "wdftp.MSG"}) {
        std::istringstream in(ShippedTable(name));
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Each line is parsed as a one-line table; a line that yields no entry is skipped, so
            // only entry lines are checked.
            auto entry = ParseMessageTable(line);
            if (!entry)
                continue;
            SCOPED_TRACE(std::string(name) + " line " + std::to_string(number));
            // Neither a carriage return nor a tab may appear anywhere in an entry line.
            EXPECT_EQ(line.find_first_of("\r\t"), std::string::npos);
            // A text that begins before column 21 shows up as padding inside the key.
            EXPECT_EQ(entry->Key.find("  "), std::string::npos) << entry->Key;
        }
    }
}

TEST(ShippedSettings, GlobalIniGivesTheSuiteDefaults) {
    const std::string file = (wd::test::SourceDir() / "data" / "GLOBAL.INI").string();
    const struct {
        const char *section, *key, *value;
    } cases[] = {
        {"Interface", "Interface Font", "MS Sans Serif"},
        {"Interface", "Interface Language", "English"},
        {"Interface", "ShowBitmaps", "ON"},
        {"Files", "CfgFN", "WARDMERE.Cfg"},
        {"Files", "RcmFN", "WARDMERE.Rcm"},
        {"Files", "WDFTP.EXE", "wdftp.exe"},
        {"Files", "WDFWUPD.EXE", "WDFWUPD.EXE"},
        {"Errors", "msgIOerr02", ""}, // the error texts come from the message table
        {"Wardmere_Internet", "httpNews", "http://www.wardmere.example/news/"},
        {"WDFTP", "UpdateHttp1", "www.wardmere.example/update/"},
        {"WDFTP", "UpdateFtp1", "ftp.wardmere.example/update/"},
        {"WDFTP", "UpdateHttp2", ""},
        {"WDFTP", "UpdateHttpFile", "update.txt"},
        {"WDFTP", "UpdateFtpFile", "update.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // Each section and key is read straight from the file's path; an empty expected value
        // covers keys the file leaves without text.
        EXPECT_EQ(IniReadString(file, c.section, c.key), c.value);
    }
}

} // namespace
} // namespace wd::common
