/*
 * Checks the loader for Windows-style libraries: names are looked up without regard to case, a
 * second load of the same library returns the same handle, and hooks in the library run on its
 * first load and last free. HookLog points WD_TEST_HOOK_LOG at a scratch file where the test
 * libraries record what their hooks did, and Take reads and deletes that file so each check sees
 * only new lines. GetProcAddress does not find names from linked libraries or the attach hook,
 * file names come back in Windows or host form, and bare names are never looked up in the current
 * folder.
 */
#include "platform_test.h"
#include "wd/platform/drives.h"
#include "wd/platform/errors.h"
#include "wd/platform/module.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace wd::platform {
namespace {

using wd::test::ReadFile;

// Collects what the test libraries' hooks did.
struct HookLog : ::testing::Test {
    wd::test::TempDir dir;
    fs::path file = dir / "hooks.log";
    HookLog() { setenv("WD_TEST_HOOK_LOG", file.c_str(), 1); }
    ~HookLog() override { unsetenv("WD_TEST_HOOK_LOG"); }
    std::string Take() {
        std::string s = ReadFile(file);
        fs::remove(file);
        return s;
    }
};

TEST_F(HookLog, AttachOnFirstLoadDetachOnLastFree) {
    ModuleHandle a = LoadLibrary("HOOKOK.DLL");
    ASSERT_NE(a, nullptr) << LastLoadError();
    ModuleHandle b = LoadLibrary("hookok.dll");
    // Different case gives the same handle, and the attach hook ran once.
    EXPECT_EQ(a, b);
    EXPECT_EQ(Take(), "attach\n");
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(a, "Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(FreeLibrary(a));
    // Freeing one of two loads runs no hook; the second free detaches, and a third fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(Take(), "");
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(Take(), "detach\n");
    EXPECT_FALSE(FreeLibrary(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(HookLog, ARefusedAttachRunsTheDetachAndTheLoadFails) {
    EXPECT_EQ(LoadLibrary("HOOKNO.DLL"), nullptr);
    // When the attach hook refuses, detach still runs, the load fails with ERROR_DLL_INIT_FAILED
    // and no handle is kept.
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(Take(), "attach\ndetach\n");
    EXPECT_EQ(GetModuleHandle("HOOKNO.DLL"), nullptr);
}

TEST_F(HookLog, ALibraryLoadsItsNeighbourFromItsOwnFolderWhileAttaching) {
    ModuleHandle m = LoadLibrary("NESTED.DLL");
    ASSERT_NE(m, nullptr) << LastLoadError();
    // Its attach loads HookOk from the same folder, and freeing it frees that library too, as the
    // detach lines and the null handle afterwards show.
    EXPECT_EQ(Take(), "self NESTED.DLL\nattach\n");
    EXPECT_NE(GetModuleHandle("HookOk.Dll"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(Take(), "detach\nnested detach\n");
    EXPECT_EQ(GetModuleHandle("HOOKOK.DLL"), nullptr);
}

TEST(Module, ExportsAreTheLibrarysOwn) {
    ModuleHandle m = LoadLibrary("PLAIN.DLL");
    ASSERT_NE(m, nullptr) << LastLoadError();
    EXPECT_NE(GetProcAddress(m, "Answer"), nullptr);
    // A host name is all that follows its last "/": "x\\PLAIN.DLL" is another file.
    EXPECT_EQ(GetModuleHandle("/opt/x\\PLAIN.DLL"), nullptr);
    // A Windows path matches on its last name only, so any folder finds the loaded PLAIN.DLL.
    EXPECT_EQ(GetModuleHandle("C:\\X\\PLAIN.DLL"), m);
    EXPECT_EQ(GetProcAddress(m, "malloc"), nullptr) << "found in a library it links";
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // The attach hook's name is not offered as an export.
    EXPECT_EQ(GetProcAddress(m, "WdModuleAttach"), nullptr);
    FreeLibrary(m);
}

TEST(Module, FileNamesInBothForms) {
    ModuleHandle m = LoadLibrary("plain.dll");
    ASSERT_NE(m, nullptr);
    fs::path host = fs::path(ProgramFolder()) / "PLAIN.DLL";
    // ModuleFileName gives the Windows form of the host path and ModulePathOf the host form; a
    // null handle names the program itself.
    EXPECT_EQ(ModuleFileName(m), ToWindowsPath(host.string()));
    auto answer = GetProcAddress(m, "Answer");
    EXPECT_EQ(ModulePathOf(answer), host.string());
    EXPECT_EQ(ModuleFileName(nullptr), ToWindowsPath(ProgramPath()));
    // An address inside the platform library maps to libwdplat.so in PlatformFolder.
    EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&ModulePathOf)),
              PlatformFolder() + "/libwdplat.so");
    EXPECT_TRUE(fs::exists(ProgramPath()));
    FreeLibrary(m);
    // A full path, in Windows form, loads as well.
    m = LoadLibrary(ToWindowsPath(host.string()));
    EXPECT_NE(m, nullptr);
    FreeLibrary(m);
}

TEST(Module, NeverFromTheCurrentFolder) {
    wd::test::TempDir dir;
    fs::copy_file(fs::path(ProgramFolder()) / "PLAIN.DLL", dir / "CWDONLY.DLL");
    wd::test::WriteFile(dir / "BOGUS.DLL", "not a library");
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    // A bare name is searched without the current folder, so the copy there is not found.
    ModuleHandle fromHere = LoadLibrary("CWDONLY.DLL");
    uint32_t error = GetLastError();
    fs::current_path(old);
    EXPECT_EQ(fromHere, nullptr);
    EXPECT_EQ(error, ERROR_MOD_NOT_FOUND);

    ModuleHandle byPath = LoadLibrary((dir / "CWDONLY.DLL").string());
    EXPECT_NE(byPath, nullptr) << "a full path loads";
    FreeLibrary(byPath);
    EXPECT_EQ(LoadLibrary((dir / "BOGUS.DLL").string()), nullptr);
    // A file that is not a library gives ERROR_BAD_EXE_FORMAT and a message from LastLoadError.
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_FALSE(LastLoadError().empty());
    // An empty name counts as not found.
    EXPECT_EQ(LoadLibrary(""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

} // namespace
} // namespace wd::platform
