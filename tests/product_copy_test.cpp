// A test's private product folder must never write through to the build's own.
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "product_copy.h"

namespace fs = std::filesystem;

namespace wd::test {
namespace {

// The inode number, or 0 when stat fails; for two existing paths on one file system, equal numbers
// mean one file, as a hard link gives.
ino_t Inode(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ProductCopy, LinksProgramsCopiesSettingsAndReplacesWithoutWritingThrough) {
    TempDir stage;
    WriteFile(stage / "wdftp.exe", "program");
    WriteFile(stage / "GLOBAL.INI", "[WDFTP]\n");
    WriteFile(stage / "Pelroam.Cfg", "[AlertMail]\n");
    WriteFile(stage / "sub/help.htm", "help");
    ProductCopy folder(stage.path());

    // The program is linked into the copy while both settings files are separate files.
    EXPECT_EQ(Inode(folder / "wdftp.exe"), Inode(stage / "wdftp.exe"));
    EXPECT_EQ(ReadFile(folder / "sub/help.htm"), "help");
    for (const char* rewritten : {"GLOBAL.INI", "Pelroam.Cfg"})
        EXPECT_NE(Inode(folder / rewritten), Inode(stage / rewritten)) << rewritten;

    // Each change goes to the copy: an append to a settings file, a Write over a linked program
    // and a Put onto a linked help file must all leave the stage's bytes as they were, which the
    // checks below confirm.
    std::ofstream(folder / "GLOBAL.INI", std::ios::app) << "Site=x\n";
    folder.Write("wdftp.exe", "other program");
    folder.Put(stage / "GLOBAL.INI", "sub/help.htm");
    EXPECT_EQ(ReadFile(stage / "GLOBAL.INI"), "[WDFTP]\n");
    EXPECT_EQ(ReadFile(stage / "wdftp.exe"), "program");
    EXPECT_EQ(ReadFile(stage / "sub/help.htm"), "help");
    EXPECT_EQ(ReadFile(folder / "wdftp.exe"), "other program");
}

} // namespace
} // namespace wd::test
