// The message tables the product ships: every key that is a name gets its text, and no
// entry's text begins inside the key's columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_env.h"
#include "wd/common/message_table.h"

namespace wd::common {
namespace {

std::string ShippedTable(const std::string& name) {
    const auto file = wd::test::SourceDir() / "data" / name;
    if (!std::filesystem::exists(file))
        ADD_FAILURE() << "missing " << file;
    return wd::test::ReadFile(file);
}

TEST(ShippedTables, KeysThatAreNamesHaveTheirTexts) {
    const struct {
        const char* table;
        const char* keys[24];
    } cases[] = {
        {"wdfw.MSG",
         {"Registry Key", "msgIOerr02", "msgIOerr03", "msgIOErr04", "msgIOerr05", "msgIOerr08",
          "msgInvDrive",  "msgIOerr10", "msgIOerr96", "msgIOerr15", "msgIOerr17", "msgIOerr1B",
          "msgIOerr1C",   "msgIOerr1D", "msgIOerr1E", "msgIOerr1F", "msgIOerr20", "msgIOerr53",
          "msgIOerr64",   "msgIOerr65", "msgIOErr9C", "msgIOErr9D", "msgIOerrA2", "btnUpdate"}},
        {"wdfw.MSG",
         {"grpReport", "PasswordWarn1", "PasswordWarn2", "btnExt", "MailTab", "FtpTab",
          "VerifyShulter", "IllegalFileNameChar", "Product Name"}},
        {"wdftp.MSG", {"Title"}},
    };
    for (const auto& c : cases) {
        auto table = ParseMessageTable(ShippedTable(c.table));
        for (const char* key : c.keys) {
            if (!key)
                break;
            SCOPED_TRACE(std::string(c.table) + ": " + key);
            const TMessageTable* e = FindMessage(table.get(), key);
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
            auto entry = ParseMessageTable(line);
            if (!entry)
                continue;
            SCOPED_TRACE(std::string(name) + " line " + std::to_string(number));
            EXPECT_EQ(line.find_first_of("\r\t"), std::string::npos);
            // A text that begins before column 21 shows up as padding inside the key.
            EXPECT_EQ(entry->Key.find("  "), std::string::npos) << entry->Key;
        }
    }
}

} // namespace
} // namespace wd::common
