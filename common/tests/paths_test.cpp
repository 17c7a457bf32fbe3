// Path routines on Windows-form paths, and on host paths by the host's rules.
#include <gtest/gtest.h>

#include <string>

#include "test_env.h"
#include "wd/common/paths.h"
#include "wd/platform/drives.h"

namespace wd::common {
namespace {

// Each case goes through the returning forms and the in-place forms, which must agree. Only a
// drive root such as "C:\\" or the host root "/" keeps its last separator: "AB\\" loses it, and
// "C:\\\\" loses only one.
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
        // A host path ends at "/"; its "\\" belongs to a name.
        {"/srv/upd", "/srv/upd/", "/srv/upd"},
        {"/srv/upd/", "/srv/upd/", "/srv/upd"},
        {"/", "/", "/"},
        {"/x/p\\", "/x/p\\/", "/x/p\\"},
        {"/x/b\\s/p\\r/", "/x/b\\s/p\\r/", "/x/b\\s/p\\r"},
        {"/:/", "/:/", "/:"}, // no drive root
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

// The folder keeps its trailing "\\", ":" or "/", and the name is everything after it. Splitting
// at ":" gives "A:" and "SETUP.EXE"; a host path splits only at its last "/".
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
        // A host path parts at its last "/" alone.
        {"/x/b\\s/p\\r/wdftp.exe", "/x/b\\s/p\\r/", "wdftp.exe"},
        {"/x/back\\slash", "/x/", "back\\slash"},
        {"/x/a:b", "/x/", "a:b"},
        {"/wdftp.exe", "/", "wdftp.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(FilePathOf(c.in), c.folder);
        EXPECT_EQ(FileNameOf(c.in), c.name);
    }
}

// The extension is cut to four characters ("ABCDE" becomes "ABCD") and an empty one leaves the
// dot. Only a dot inside the last name counts, so in "/x/a.b\\c" the name is "a.b\\c" and its dot
// gives "/x/a.MSG".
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
        {"/x/a.b\\c", "MSG", "/x/a.MSG"}, // a host name's "\\" is no folder's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.ext);
        EXPECT_EQ(ExeWithExtFor(c.program, c.ext), c.out);
    }
    // The message table's own extension is taken whole.
    EXPECT_EQ(WithExtension("C:\\SUITE\\wdfw.exe", "HEBREW"), "C:\\SUITE\\wdfw.HEBREW");
}

// ".." never climbs above the root: "C:\\..\\..\\x" gives "C:\\x", and for a UNC path the root is
// "\\\\srv\\share". "/" becomes "\\", a doubled "\\" collapses, and a trailing "." leaves no
// trailing "\\".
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

// The relative part joins the program's folder and its dots are resolved; an empty part gives the
// folder with its trailing separator.
TEST(FullPaths, ExeRelPathTakesTheProgramFolder) {
    EXPECT_EQ(ExeRelPathFor("C:\\SUITE\\wdfw.exe", ""), "C:\\SUITE\\");
    EXPECT_EQ(ExeRelPathFor("C:\\SUITE\\wdfw.exe", "GLOBAL.INI"), "C:\\SUITE\\GLOBAL.INI");
    EXPECT_EQ(ExeRelPathFor("C:\\SUITE\\BIN\\wdfw.exe", "..\\main.bmp"), "C:\\SUITE\\main.bmp");
    // A program that no drive holds is named by its host path.
    EXPECT_EQ(ExeRelPathFor("/opt/suite/wdfw.exe", "GLOBAL.INI"), "Z:\\opt\\suite\\GLOBAL.INI");
    // Nor one whose folders' names hold a "\\": that folder is the whole folder.
    EXPECT_EQ(ExeRelPathFor("/x/b\\s/p\\r/wdfw.exe", ""), "/x/b\\s/p\\r/");
    // The host folder is kept as it is, and the name is appended after its "/".
    EXPECT_EQ(ExeRelPathFor("/x/b\\s/p\\r/wdfw.exe", "GLOBAL.INI"), "/x/b\\s/p\\r/GLOBAL.INI");
}

// A listed name is one name: a "\\" in it takes the folder to its host path, where the
// platform finds that very folder.
TEST(PathParts, ANameInAFolder) {
    // Creates both a folder whose one name holds a "\\" and the nested back/slash, so a result
    // that split the name would reach the wrong folder.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "back\\slash");
    std::filesystem::create_directories(dir / "back" / "slash");
    const std::string folder = platform::ToWindowsPath(dir.path().string());
    // The temp folder must map to the Z: drive for the Windows-form cases below.
    ASSERT_EQ(folder.substr(0, 3), "Z:\\");
    const std::string host = dir.path().string();
    const struct {
        std::string folder, name, path;
    } cases[] = {
        {folder, "back", folder + "\\back"},
        {folder + "\\", "back", folder + "\\back"},
        {folder, "back\\slash", host + "/back\\slash"},
        {host, "back\\slash", host + "/back\\slash"},
        {host + "/back\\slash", "x", host + "/back\\slash/x"},
        {"C:\\", "DIR", "C:\\DIR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameInFolder(c.folder, c.name), c.path) << c.folder << " " << c.name;
        // Whatever form the folder takes, the joined path must split back to the same name.
        EXPECT_EQ(FileNameOf(NameInFolder(c.folder, c.name)), c.name) << c.folder;
    }
    // Resolving the joined path must reach the folder named "back\\slash", not the nested one.
    EXPECT_EQ(platform::ResolvePath(NameInFolder(folder, "back\\slash")), host + "/back\\slash");
}

// Leading blanks are skipped, quotes are dropped wherever they stand, even mid-word, and the first
// blank outside quotes ends the parameter.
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
