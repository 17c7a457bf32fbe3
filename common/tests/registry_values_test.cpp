// Reading and writing registry strings.
#include <gtest/gtest.h>

#include <string>

#include "wd/common/registry_values.h"
#include "wd/platform/registry.h"

namespace wd::common {
namespace {

// Checks RegWriteString and RegReadString against the platform registry layer. A write creates any
// missing part of the key path, and a read gives the stored string back whatever the case of the
// key path. Any value that cannot be read as a string comes back as an empty text.
TEST(Registry, WriteCreatesTheKeyAndReadGivesTheValueBack) {
    const std::string key = "SOFTWARE\\Wardmere Test\\New\\Deeper";
    // Nothing has been written under this path yet, so the read gives the empty text.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, "LocalReport"), "");
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, key, "LocalReport", "C:\\LOGS\\wdfw.LOG"));
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, "LocalReport"), "C:\\LOGS\\wdfw.LOG");
    // Keys without regard to case; the default value has an empty name.
    EXPECT_EQ(
        RegReadString(HKEY_LOCAL_MACHINE, "software\\WARDMERE TEST\\new\\deeper", "LocalReport"),
        "C:\\LOGS\\wdfw.LOG");
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, "", "default \"quoted\""));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, ""), "default \"quoted\"");
    // HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are separate roots, so the default value written
    // under one is not seen under the other.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, ""), "");
}

TEST(Registry, ReadGivesAnEmptyTextForWhatItCannotRead) {
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wardmere Test\\Kinds", key),
              0u);
    // A DWORD value, which RegReadString must not turn into text.
    ASSERT_EQ(platform::RegSetDword(key, "Level", 2), 0u);
    platform::RegCloseKey(key);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wardmere Test\\Kinds", "Level"), "");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Wardmere Test\\Kinds", "Missing"), "");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\No Such Key", "directory"), "");
    // Reading never creates the key.
    EXPECT_NE(platform::RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\No Such Key", key), 0u);
}

} // namespace
} // namespace wd::common
