/*
 * Checks reading and writing of settings in INI form, both on text in memory through IniTextValue
 * and IniTextSet and on files through drive-letter paths through ReadIniString and WriteIniString.
 * Reading matches sections and keys without regard to case, takes the first match, trims values
 * and strips one pair of matching quotes. Writing changes only the line of the key, adds a missing
 * key at the end of its section or a missing section at the end of the file, and refuses input
 * that would change the file's structure. File calls report through GetLastError, and a write
 * keeps the file's attributes and leaves no extra file beside it.
 */
#include "platform_test.h"
#include "wd/platform/errors.h"
#include "wd/platform/files.h"
#include "wd/platform/ini.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

using wd::test::ReadFile;
using wd::test::WriteFile;

TEST(IniRead, FollowsTheSettingsFileRules) {
    // The text mixes CRLF, LF and lone CR line ends, and the bytes ahead of the first header must
    // not stop it being read as a header.
    const std::string text = "\xEF\xBB\xBF[Interface]\r\n"
                             "Interface Font = Arial  \r\n"
                             "interface font=Second\r\n"
                             "; Quoted=no\r\n"
                             "Quoted=\"  padded  \"\r\n"
                             "Single='x'\r\n"
                             "Mixed=\"x'\r\n"
                             "Empty=\r\n"
                             "NoEquals\r\n"
                             "Key=a=b\n"
                             "  [ Files ]  \r"
                             "CfgFN=WARDMERE.Cfg\r"
                             "[Broken\n"
                             "Broken=entry of Files\n"
                             "[Interface]\n"
                             "Late=never seen\n";
    // Each case names a line of the text above and the value it must give.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Interface", "Interface Font", "Arial"},
        {"INTERFACE", "INTERFACE FONT", "Arial"}, // without case, first wins
        {"Interface", "; Quoted", "default"},     // comments are no keys
        {"Interface", "Quoted", "  padded  "},
        {"Interface", "Single", "x"},
        {"Interface", "Mixed", "\"x'"},
        {"Interface", "Empty", ""},
        {"Interface", "NoEquals", ""},
        {"Interface", "Key", "a=b"},
        {"Files", "CfgFN", "WARDMERE.Cfg"},
        {"Interface", "Late", "default"},      // the first section only
        {"Files", "Broken", "entry of Files"}, // "[Broken" is no header
        {"Missing", "Key", "default"},
    };
    // The default is passed with trailing spaces, and the expected "default" shows that a default
    // is trimmed just as a value is.
    for (const auto& c : cases)
        EXPECT_EQ(IniTextValue(text, c.section, c.key, "default  "), c.value)
            << c.section << "/" << c.key;
}

TEST(IniRead, LongValuesAreCutToTheBuffer) {
    std::string value(5000, 'v');
    std::string text = "[S]\nK=" + value + "\n";
    // With no size given the value is cut to 4095 characters; with a size of 10 it keeps 9, so a
    // size of n keeps n minus one.
    EXPECT_EQ(IniTextValue(text, "S", "K").size(), 4095u);
    EXPECT_EQ(IniTextValue(text, "S", "K", "", 10), "vvvvvvvvv");
}

TEST(IniFile, MissingFileGivesTheDefaultAndError2) {
    // The T: paths below reach the files written into drive.
    test::ScratchDrive drive;
    EXPECT_EQ(ReadIniString("T:\\NONE.INI", "S", "K", "dflt"), "dflt");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    WriteFile(drive / "Global.ini", "[WDFTP]\nUpdateHttp1=www.example.com\n");
    // Global.ini on disk is found as GLOBAL.INI, and the lower-case section and key match too.
    EXPECT_EQ(ReadIniString("T:\\GLOBAL.INI", "wdftp", "updatehttp1"), "www.example.com");
    // A successful read sets the error back to ERROR_SUCCESS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST(IniWrite, ChangesOneValueAndKeepsEveryOtherByte) {
    // The SmtpServer line has spaces around the equals sign and text after a semicolon that
    // belongs to the value, and the last line has no line end.
    const std::string before = "; settings\r\n"
                               "[AlertMail]\r\n"
                               "  SmtpServer = old.example.com ; not a comment\r\n"
                               "MailTo=a@example.com\r\n"
                               "\r\n"
                               "; about the next section\r\n"
                               "[Other]\r\n"
                               "Key=Value";
    // Replacing a key keeps its indent and the file's spelling of the key but drops the spaces
    // around the equals sign. A new key goes after the section's last entry, ahead of the blank
    // line and the comment before the next section. A key added to the last section first ends the
    // unterminated last line, and a new section is appended after a blank line.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } cases[] = {
        {"alertmail", "SMTPSERVER", "mail.example.com",
         "; settings\r\n[AlertMail]\r\n  SmtpServer=mail.example.com\r\nMailTo=a@example.com\r\n"
         "\r\n; about the next section\r\n[Other]\r\nKey=Value"},
        {"AlertMail", "Port", "25",
         "; settings\r\n[AlertMail]\r\n  SmtpServer = old.example.com ; not a comment\r\n"
         "MailTo=a@example.com\r\nPort=25\r\n\r\n; about the next section\r\n[Other]\r\n"
         "Key=Value"},
        {"Other", "New", "1",
         "; settings\r\n[AlertMail]\r\n  SmtpServer = old.example.com ; not a comment\r\n"
         "MailTo=a@example.com\r\n\r\n; about the next section\r\n[Other]\r\nKey=Value\r\n"
         "New=1\r\n"},
        {"Added", "K", "v", before + "\r\n\r\n[Added]\r\nK=v\r\n"},
    };
    for (const auto& c : cases) {
        // A fresh drive and file for each case, so every case starts from the same bytes.
        test::ScratchDrive drive;
        WriteFile(drive / "PELROAM.CFG", before);
        EXPECT_TRUE(WriteIniString("T:\\pelroam.cfg", c.section, c.key, c.value)) << c.key;
        EXPECT_EQ(ReadFile(drive / "PELROAM.CFG"), c.after) << c.key;
        // Reading back with the requested spelling confirms that the written value is found.
        EXPECT_EQ(ReadIniString("T:\\PELROAM.CFG", c.section, c.key), c.value) << c.key;
    }
}

TEST(IniWrite, NewFileAndUnixLineEnds) {
    std::string text;
    EXPECT_TRUE(IniTextSet(text, "S", "K", "v"));
    // Empty text gets CRLF line ends.
    EXPECT_EQ(text, "[S]\r\nK=v\r\n");
    text = "[S]\nA=1\n";
    EXPECT_TRUE(IniTextSet(text, "S", "B", "2"));
    // Text that uses LF keeps LF for the added line.
    EXPECT_EQ(text, "[S]\nA=1\nB=2\n");
    text = "[S]";
    EXPECT_TRUE(IniTextSet(text, "S", "B", "2"));
    // A header without any line end gives no style to follow, so CRLF is used and the header line
    // is ended first.
    EXPECT_EQ(text, "[S]\r\nB=2\r\n");
}

TEST(IniWrite, RefusesWhatWouldBreakTheFile) {
    // Refused: a line break anywhere, a closing bracket in the section, and keys that are empty,
    // blank, hold an equals sign or start with a semicolon or an opening bracket, since each would
    // read back as a different line.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "K", "two\nlines"}, {"S", "K\r", "v"}, {"S]", "K", "v"},
        {"S", "", "v"},           {"S", " ", "v"},   {"S", "a=b", "v"},
        {"S", ";K", "v"},         {"S", "[K", "v"},  {"S\n", "K", "v"},
    };
    for (const auto& c : cases) {
        std::string text = "[S]\nK=old\n";
        EXPECT_FALSE(IniTextSet(text, c.section, c.key, c.value)) << c.key << c.value;
        EXPECT_EQ(text, "[S]\nK=old\n");
        // The refusal comes before the file is touched, so the path is never created and the error
        // is ERROR_INVALID_PARAMETER.
        EXPECT_FALSE(WriteIniString("/tmp/never-written.ini", c.section, c.key, c.value));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(fs::exists("/tmp/never-written.ini"));
}

TEST(IniWrite, KeepsAttributesAndRefusesReadOnlyFiles) {
    test::ScratchDrive drive;
    WriteFile(drive / "A.INI", "[S]\nK=1\n");
    // The hidden attribute must survive the rewrite.
    ASSERT_TRUE(SetFileAttributes("T:\\A.INI", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(WriteIniString("T:\\A.INI", "S", "K", "2"));
    EXPECT_EQ(GetFileAttributes("T:\\A.INI"), FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(SetFileAttributes("T:\\A.INI", FILE_ATTRIBUTE_READONLY));
    // Read-only gives ERROR_ACCESS_DENIED and a missing folder gives ERROR_PATH_NOT_FOUND; neither
    // changes the file, which still holds the value 2.
    EXPECT_FALSE(WriteIniString("T:\\A.INI", "S", "K", "3"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteIniString("T:\\NODIR\\A.INI", "S", "K", "3"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ReadFile(drive / "A.INI"), "[S]\nK=2\n");
    size_t files = 0;
    // Counting regular files catches any temporary copy a write might leave in the folder.
    for (auto& e : fs::directory_iterator(drive.host()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

} // namespace
} // namespace wd::platform
