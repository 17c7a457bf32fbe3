/*
 * Tests the registry, whose keys and values live in a REGEDIT4-style text file that RegistryFile()
 * names. Reg* calls open, create, set, query and delete, with key and value names matched without
 * regard to case. The fixture deletes the file before each test, so each test starts from the
 * built-in defaults only. The last test drives the text parser directly through ParseKeyPath and
 * RegTextFind.
 */
#include "registry_text.h"
#include "test_env.h"
#include "wd/platform/errors.h"
#include "wd/platform/registry.h"

#include <gtest/gtest.h>

namespace wd::platform {
namespace {

using wd::test::ReadFile;
using wd::test::WriteFile;

// Gives an empty string when the key does not open. The query's error is ignored.
std::string Read(HKEY root, const std::string& path, const std::string& name) {
    HKEY key;
    std::string value;
    if (RegOpenKey(root, path, key) == 0) {
        RegQueryString(key, name, value);
        RegCloseKey(key);
    }
    return value;
}

struct Registry : ::testing::Test {
    // std::remove fails without harm when there is no file yet.
    Registry() { std::remove(RegistryFile().c_str()); }
};

// .html maps to htmlfile, whose open command hands "%1" to the host opener. The same key also
// shows up under HKLM's software\classes, in any case.
TEST_F(Registry, DefaultsRegisterTheHostBrowserForHtml) {
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, ".html", ""), "htmlfile");
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", ""),
              "\"xdg-open.EXE\" \"%1\"");
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "software\\classes\\HTMLFILE\\Shell\\Open\\Command", ""),
              "\"xdg-open.EXE\" \"%1\"");
}

TEST_F(Registry, CreateOnWriteAndReadBack) {
    HKEY key;
    // The key must not exist before the create call, so the test proves it is created on write.
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Wardmere\\Console", key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Wardmere\\Console", key), 0u);
    EXPECT_EQ(RegSetString(key, "directory", "C:\\WARDMERE\\"), 0u);
    // The name and value hold quotes and backslashes, which the file must escape and read back
    // unchanged.
    EXPECT_EQ(RegSetString(key, "Quote\"Back\\slash", "a \"b\" \\c"), 0u);
    // 0xFFFFFFFE checks that all 32 bits survive the text form.
    EXPECT_EQ(RegSetDword(key, "DebugFileLevel", 0xFFFFFFFE), 0u);
    // The empty name is the key's default value.
    EXPECT_EQ(RegSetString(key, "", "default"), 0u);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\WARDMERE\\CONSOLE", key), 0u);
    std::string s;
    uint32_t n = 0, type = 0;
    EXPECT_EQ(RegQueryString(key, "DIRECTORY", s), 0u);
    EXPECT_EQ(s, "C:\\WARDMERE\\");
    EXPECT_EQ(RegQueryString(key, "quote\"back\\SLASH", s), 0u);
    EXPECT_EQ(s, "a \"b\" \\c");
    EXPECT_EQ(RegQueryDword(key, "debugfilelevel", n), 0u);
    EXPECT_EQ(n, 0xFFFFFFFEu);
    EXPECT_EQ(RegQueryString(key, "", s), 0u);
    EXPECT_EQ(s, "default");
    // Asking for a string when a DWORD is stored, or the reverse, gives ERROR_INVALID_DATA instead
    // of converting.
    EXPECT_EQ(RegQueryString(key, "DebugFileLevel", s), ERROR_INVALID_DATA);
    EXPECT_EQ(RegQueryDword(key, "directory", n), ERROR_INVALID_DATA);
    EXPECT_EQ(RegQueryType(key, "directory", type), 0u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegQueryString(key, "missing", s), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, "Directory"), 0u);
    EXPECT_EQ(RegQueryString(key, "directory", s), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    // Only the full path was created, yet its parent must open too.
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Wardmere", key), 0u)
        << "a parent of a listed key exists";
    RegCloseKey(key);
    EXPECT_EQ(Read(HKEY_CLASSES_ROOT, ".html", ""), "htmlfile") << "defaults kept";
}

TEST_F(Registry, AWriteKeepsEveryOtherByteOfTheFile) {
    // The file has a hand comment, CRLF line ends, a hex value split over two lines, and a second
    // section. All of it must stay byte for byte.
    const std::string before = "REGEDIT4\r\n"
                               "; kept by hand\r\n"
                               "\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                               "\"Binary\"=hex:01,02,\\\r\n"
                               "  03,04\r\n"
                               "\"Name\"=\"old\"\r\n"
                               "\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n"
                               "@=\"x\"\r\n";
    WriteFile(RegistryFile(), before);
    HKEY key;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "software\\other", key), 0u);
    EXPECT_EQ(RegSetString(key, "name", "new"), 0u);
    EXPECT_EQ(RegSetDword(key, "Added", 7), 0u);
    uint32_t type = 99;
    EXPECT_EQ(RegQueryType(key, "Binary", type), 0u);
    // A hex value the store does not decode reports REG_NONE but is kept.
    EXPECT_EQ(type, REG_NONE);
    RegCloseKey(key);
    std::string expected = before;
    // 12 is the length of "Name"="old" with its quotes. The new value goes after the section's
    // last value and before the blank line, with the file's CRLF between them.
    expected.replace(expected.find("\"Name\"=\"old\""), 12,
                     "\"Name\"=\"new\"\r\n\"Added\"=dword:00000007");
    EXPECT_EQ(ReadFile(RegistryFile()), expected);
}

// A "]" or a line break in a key name, or a line break or CR in a value or its name, would break
// the line structure of the file. These calls are refused with ERROR_INVALID_PARAMETER.
TEST_F(Registry, RefusesWhatWouldBreakTheFile) {
    HKEY key;
    EXPECT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Bad]Key", key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Line\nBreak", key), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Test", key), 0u);
    EXPECT_EQ(RegSetString(key, "v", "two\nlines"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetString(key, "a\rb", "x"), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    std::string s;
    // A closed key handle is invalid afterwards.
    EXPECT_EQ(RegQueryString(key, "v", s), ERROR_INVALID_HANDLE) << "closed handle";
    // 0x1234 is neither a root key nor an open handle.
    EXPECT_EQ(RegOpenKey(0x1234, "x", key), ERROR_INVALID_HANDLE);
}

TEST(RegistryText, ReadsValuesTheWayTheyAreWritten) {
    // "n" appears twice: once, and again after a "[-...]" line and the same section reopened. The
    // lookup is expected to give the first, 1. "big" has 9 hex digits, more than 32 bits. "bad" is
    // not hex. "open" lacks its closing quote and "trail" has text after it. All of these read as
    // REG_NONE. Blanks around "spaced" are allowed.
    const std::string text = "REGEDIT4\n"
                             "[HKEY_CLASSES_ROOT\\.txt]\n"
                             "@=\"txtfile\"\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\A]\n"
                             "\"n\"=dword:1\n"
                             "\"big\"=dword:123456789\n"
                             "\"bad\"=dword:zz\n"
                             "\"open\"=\"unterminated\n"
                             "\"trail\"=\"x\" junk\n"
                             "  \"spaced\" = \"y\"  \n"
                             "[-HKEY_LOCAL_MACHINE\\Software\\A]\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\A]\n"
                             "\"n\"=dword:2\n"
                             "\"late\"=\"z\"\n";
    // The path is a known root, so the optional result is dereferenced directly.
    auto key = *detail::ParseKeyPath("HKEY_LOCAL_MACHINE\\Software\\A");
    const struct {
        const char* name;
        uint32_t type;
        std::string text;
        uint32_t number;
    } cases[] = {
        {"n", REG_DWORD, "", 1},   {"big", REG_NONE, "", 0},   {"bad", REG_NONE, "", 0},
        {"open", REG_NONE, "", 0}, {"trail", REG_NONE, "", 0}, {"spaced", REG_SZ, "y", 0},
        {"late", REG_SZ, "z", 0},
    };
    for (const auto& c : cases) {
        auto v = detail::RegTextFind(text, key, c.name);
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        EXPECT_EQ(v->text, c.text) << c.name;
        EXPECT_EQ(v->number, c.number) << c.name;
    }
    // HKLM\software\classes\.TXT must find the value written under HKEY_CLASSES_ROOT\.txt, matched
    // without regard to case.
    auto classes = *detail::ParseKeyPath("hkey_local_machine\\software\\classes\\.TXT");
    ASSERT_TRUE(detail::RegTextFind(text, classes, ""));
    EXPECT_EQ(detail::RegTextFind(text, classes, "")->text, "txtfile");
    // An unknown root name gives no key.
    EXPECT_FALSE(detail::ParseKeyPath("HKEY_NOWHERE\\x"));
}

} // namespace
} // namespace wd::platform
