// The updater's utilities: the platform test, file dates, shortened texts and the start of
// a file read as text.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>

#include "test_env.h"
#include "wd/updater/utils.h"

namespace {

using namespace wd::updater;
namespace fs = std::filesystem;

// Unset and "2" count as NT. Any other value, including one that is not a number, does not.
TEST(UpdaterUtils, IsWindowsNTFollowsThePlatformId) {
    const struct {
        const char* id;
        bool nt;
    } cases[] = {{nullptr, true}, {"2", true}, {"1", false}, {"0", false}, {"x", false}};
    for (const auto& c : cases) {
        if (c.id)
            setenv("WD_PLATFORM_ID", c.id, 1);
        else
            unsetenv("WD_PLATFORM_ID");
        EXPECT_EQ(IsWindowsNT(), c.nt) << (c.id ? c.id : "unset");
    }
    // The variable is cleared so that later tests see the unset default.
    unsetenv("WD_PLATFORM_ID");
}

TEST(UpdaterUtils, GetFileDateGivesTheLastWriteTimeInUtc) {
    wd::test::TempDir dir;
    const fs::path file = dir / "PROG.EXE";
    wd::test::WriteFile(file, "x");
    // 2020-03-07 23:59:58.250 UTC: a local-time conversion would move the day.
    const timeval times[2] = {{1583625598, 250000}, {1583625598, 250000}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    setenv("TZ", "Asia/Tokyo", 1);
    SystemTime date{};
    ASSERT_TRUE(GetFileDate(file.string(), date));
    unsetenv("TZ");
    EXPECT_EQ(date.wYear, 2020);
    EXPECT_EQ(date.wMonth, 3);
    EXPECT_EQ(date.wDay, 7);
    EXPECT_EQ(date.wDayOfWeek, 6); // a Saturday
    EXPECT_EQ(date.wHour, 23);
    EXPECT_EQ(date.wMinute, 59);
    EXPECT_EQ(date.wSecond, 58);
    EXPECT_EQ(date.wMilliseconds, 250);

    // A missing file and a folder both make GetFileDate return false.
    EXPECT_FALSE(GetFileDate((dir / "missing.exe").string(), date));
    EXPECT_FALSE(GetFileDate(dir.path().string(), date));
}

TEST(UpdaterUtils, ShortenMiddle) {
    const std::string fifty = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";
    ASSERT_EQ(fifty.size(), 50u);
    const struct {
        std::string text;
        int width;
        std::string expected;
    } cases[] = {
        {fifty, 38, fifty.substr(0, 17) + "..." + fifty.substr(32)},
        {fifty, 39, fifty.substr(0, 18) + "..." + fifty.substr(31)},
        {fifty, 50, fifty},
        {fifty, 49, fifty.substr(0, 23) + "..." + fifty.substr(26)},
        {"", 0, ""},
        {"abcdef", 4, "...f"},
        {"abcdef", 3, "...f"},
        {"abcdef", 2, "...f"},
        {"abcdef", 0, "..."},
        {"abcdef", -7, "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenMiddle(c.text, c.width), c.expected) << c.text << " at " << c.width;
    EXPECT_EQ(ShortenMiddle(fifty, 38).size(), 38u);
    EXPECT_EQ(ShortenMiddle(fifty, 39).size(), 40u);
}

TEST(UpdaterUtils, ReadFileText) {
    wd::test::TempDir dir;
    std::string big(25000, 'a');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    wd::test::WriteFile(dir / "big.txt", big);
    wd::test::WriteFile(dir / "nul.txt", std::string("abcd\0efgh", 9));
    wd::test::WriteFile(dir / "short.txt", "0123456789ABCDEFGHIJ");
    const auto path = [&](const char* name) { return (dir / name).string(); };
    const struct {
        const char* file;
        uint32_t offset, count;
        std::string expected;
    } cases[] = {
        {"big.txt", 0, 0, big.substr(0, 10000)},
        {"big.txt", 1, 20000, big.substr(0, 10000)},
        {"big.txt", 24991, 0, big.substr(24990)},
        {"nul.txt", 0, 0, "abcd"},
        {"short.txt", 11, 5, "ABCDE"},
        {"short.txt", 1, 3, "012"},
        {"short.txt", 21, 5, ""},
        {"short.txt", 400, 5, ""},
        {"missing.txt", 0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadFileText(path(c.file), c.offset, c.count), c.expected)
            << c.file << " from " << c.offset << " count " << c.count;
    // A folder also reads as empty text.
    EXPECT_EQ(ReadFileText(dir.path().string(), 0, 0), "");
}

} // namespace
