// Path routines on Windows-form paths.
#include <gtest/gtest.h>

#include <string>

#include "wd/common/paths.h"

namespace wd::common {
namespace {

TEST(Backslashes, AddAndDelete) {
    const struct {
        const char* in;
        const char* added;
        const char* deleted;
    } cases[] = {
        {"", "\\", ""},
        {"C:\\", "C:\\", "C:\\"},
        {"C:\\DIR\\", "C:\\DIR\\", "C:\\DIR"},
        {"C:\\DIR", "C:\\DIR\\", "C:\\DIR"},
        {"\\", "\\", ""},
        {"C:", "C:\\", "C:"},
        {"AB\\", "AB\\", "AB"}, // three characters, but no drive
        {"C:\\\\", "C:\\\\", "C:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(AddBackslash(c.in), c.added);
        EXPECT_EQ(DelBackslash(c.in), c.deleted);
        std::string s = c.in;
        AppendBackslash(s);
        EXPECT_EQ(s, c.added);
        s = c.in;
        RemoveBackslash(s);
        EXPECT_EQ(s, c.deleted);
    }
}

TEST(PathParts, FolderAndNameSplitAtTheLastBackslashOrColon) {
    const struct {
        const char* in;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\SUITE\\wdfw.exe", "C:\\SUITE\\", "wdfw.exe"},
        {"A:SETUP.EXE", "A:", "SETUP.EXE"},
        {"wdfw.exe", "", "wdfw.exe"},
        {"C:\\", "C:\\", ""},
        {"", "", ""},
        {"\\\\srv\\share\\a.txt", "\\\\srv\\share\\", "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FilePathOf(c.in), c.folder);
        EXPECT_EQ(FileNameOf(c.in), c.name);
    }
}

TEST(Extensions, ExeWithExtKeepsFourCharactersOfTheExtension) {
    const struct {
        const char* program;
        const char* ext;
        const char* out;
    } cases[] = {
        {"C:\\SUITE\\wdfw.exe", "LOG", "C:\\SUITE\\wdfw.LOG"},
        {"C:\\SUITE\\wdfw.exe", "ABCDE", "C:\\SUITE\\wdfw.ABCD"},
        {"C:\\SUITE\\wdfw.exe", "", "C:\\SUITE\\wdfw."},
        {"C:\\SUITE\\wdfw", "MSG", "C:\\SUITE\\wdfw.MSG"},
        {"C:\\V1.0\\wdftp", "MSG", "C:\\V1.0\\wdftp.MSG"}, // the dot of a folder is no extension
        {"C:\\SUITE\\a.b.exe", "MSG", "C:\\SUITE\\a.b.MSG"},
        {"C:wdfw.exe", "MSG", "C:wdfw.MSG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.ext);
        EXPECT_EQ(ExeWithExtFor(c.program, c.ext), c.out);
    }
    // The message table's own extension is taken whole.
    EXPECT_EQ(WithExtension("C:\\SUITE\\wdfw.exe", "HEBREW"), "C:\\SUITE\\wdfw.HEBREW");
}

TEST(FullPaths, DotsAreResolvedWithinTheRoot) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\SUITE\\", "C:\\SUITE\\"},
        {"C:\\SUITE\\GLOBAL.INI", "C:\\SUITE\\GLOBAL.INI"},
        {"C:\\SUITE\\..\\DATA\\x.ini", "C:\\DATA\\x.ini"},
        {"C:\\SUITE\\.\\x", "C:\\SUITE\\x"},
        {"C:\\..\\..\\x", "C:\\x"},
        {"C:\\SUITE\\..", "C:\\"},
        {"C:\\SUITE\\.", "C:\\SUITE"},
        {"C:\\A\\\\B", "C:\\A\\B"},
        {"C:/A/B", "C:\\A\\B"},
        {"\\\\srv\\share\\a\\..\\..\\b", "\\\\srv\\share\\b"},
        {"Z:\\tmp\\x\\config\\prog", "Z:\\tmp\\x\\config\\prog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FullPathOf(c.in), c.out);
    }
}

TEST(FullPaths, ExeRelPathTakesTheProgramFolder) {
    EXPECT_EQ(ExeRelPathFor("C:\\SUITE\\wdfw.exe", ""), "C:\\SUITE\\");
    EXPECT_EQ(ExeRelPathFor("C:\\SUITE\\wdfw.exe", "GLOBAL.INI"), "C:\\SUITE\\GLOBAL.INI");
    EXPECT_EQ(ExeRelPathFor("C:\\SUITE\\BIN\\wdfw.exe", "..\\main.bmp"), "C:\\SUITE\\main.bmp");
    // A program that no drive holds is named by its host path.
    EXPECT_EQ(ExeRelPathFor("/opt/suite/wdfw.exe", "GLOBAL.INI"), "Z:\\opt\\suite\\GLOBAL.INI");
}

TEST(CommandLines, FirstParameter) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\SUITE\\wdfw.exe /MSG=HEB", "C:\\SUITE\\wdfw.exe"},
        {"\"C:\\My Suite\\wdfw.exe\" /CONFIG", "C:\\My Suite\\wdfw.exe"},
        {"  wdfw.exe", "wdfw.exe"},
        {"C:\\My\" \"Suite\\x.exe y", "C:\\My Suite\\x.exe"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FirstParameter(c.in), c.out);
    }
}

} // namespace
} // namespace wd::common
