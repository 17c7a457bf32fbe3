// TESSARON.DLL as its callers see it: loaded through the platform with the stand-in
// engine QRMNT.DLL beside it, whose request log and faults the tests use.
#include "binding.h"

#include "vandal_samples.h"
#include "wd/engine/records.h"
#include "wd/outside/qrm_test.h"
#include "wd/platform/module.h"
#include "wd/platform/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "disk_images.h"
#include "test_env.h"
#include "wd/tools/dos_memory_image.h"

namespace wd::engine {
namespace {

namespace fs = std::filesystem;
namespace plat = wd::platform;

// A product folder of its own for each test: a fresh copy of the library is a fresh
// instance with nothing left from another test.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(wd::test::StageDir() / "TESSARON.DLL") ||
            !fs::exists(wd::test::StageDir() / "QRMNT.DLL"))
            GTEST_SKIP() << "TESSARON.DLL or QRMNT.DLL is not in " << wd::test::StageDir();
        fs::remove(plat::RegistryFile());
    }
    // The library stays loaded: the stand-in engine keeps its state for the life of the
    // process, and unloading it would strand that memory.
    void TearDown() override {
        unsetenv("WD_PLATFORM_ID");
        unsetenv("WD_MEMORY_IMAGE");
        unsetenv("WD_DISK_MAP");
    }

    fs::path Folder(std::initializer_list<std::pair<const char*, const char*>> files) {
        fs::path folder = dir / ("p" + std::to_string(folders++));
        fs::create_directories(folder);
        for (const auto& [from, to] : files)
            fs::copy_file(wd::test::StageDir() / from, folder / to);
        return folder;
    }
    fs::path Product() {
        return Folder({{"TESSARON.DLL", "TESSARON.DLL"},
                       {"QRMNT.DLL", "QRMNT.DLL"},
                       {"WDDRV1.OXN", "WDDRV1.OXN"},
                       {"WDDRV2.OXN", "WDDRV2.OXN"},
                       {"WDDRV3.OXN", "WDDRV3.OXN"},
                       {"WDDRV.SIG", "WDDRV.SIG"},
                       {"wddrv1.oxv", "wddrv1.oxv"},
                       {"wddrv2.oxv", "wddrv2.oxv"},
                       {"wddrv1.oxd", "wddrv1.oxd"}});
    }
    bool Load(const fs::path& folder) {
        library = plat::LoadLibrary((folder / "TESSARON.DLL").string());
        if (!library)
            return false;
        scan = reinterpret_cast<CallScanEngineFn>(plat::GetProcAddress(library, "CALLSCANENGINE"));
        pic = reinterpret_cast<CallPicEngineFn>(plat::GetProcAddress(library, "CALLPICENGINE"));
        handle = reinterpret_cast<CallHandleRequestFn>(
            plat::GetProcAddress(library, "CALLHANDLEREQUEST"));
        disable = reinterpret_cast<DisableDriverFn>(plat::GetProcAddress(library, "DISABLEDRIVER"));
        // The engine this library bound: the same file gives the same module.
        qrm = plat::LoadLibrary((folder / "QRMNT.DLL").string());
        return scan && pic && handle && disable && qrm;
    }
    template <typename Fn> Fn Hook(const char* name) {
        return reinterpret_cast<Fn>(plat::GetProcAddress(qrm, name));
    }
    std::vector<QrmLogEntry> RequestLog() {
        auto count = Hook<QrmTestLogCountFn>("QrmTestLogCount")();
        std::vector<QrmLogEntry> out(count);
        for (size_t i = 0; i < count; ++i)
            Hook<QrmTestLogEntryFn>("QrmTestLogEntry")(i, &out[i]);
        return out;
    }

    struct Call {
        EngineRequest request{};
        ScanBlock block{};
        char name[256] = {};
        char virus[256] = {};
        char version[9] = {};
        std::string t1, t2, t3;
        Call(const fs::path& folder, uint32_t function)
            : t1((folder / "WDDRV1.OXN").string()), t2((folder / "WDDRV2.OXN").string()),
              t3((folder / "WDDRV3.OXN").string()) {
            request.Marker = kBlockMarker;
            block = {function, 0,     0, name,    0, t1.data(), t2.data(),   t3.data(),
                     0,        virus, 0, version, 0, 0,         kBlockMarker};
        }
    };

    wd::test::TempDir dir;
    int folders = 0;
    plat::ModuleHandle library = nullptr;
    plat::ModuleHandle qrm = nullptr;
    CallScanEngineFn scan = nullptr;
    CallPicEngineFn pic = nullptr;
    CallHandleRequestFn handle = nullptr;
    DisableDriverFn disable = nullptr;
};

TEST_F(Exports, ShippedTablesLoadToTheEnd) {
    fs::path folder = Product();
    ASSERT_TRUE(Load(folder)) << plat::LastLoadError();
    // Nothing but initialisation runs before the tables are loaded.
    Call early(folder, SF_FIRST_NAME);
    scan(&early.request, &early.block);
    EXPECT_EQ(early.block.Status, status::kNotInitialised);

    Call call(folder, SF_INIT);
    scan(&call.request, &call.block);
    EXPECT_EQ(call.block.Status, status::kClean);
    EXPECT_EQ(call.request.Error, 1024);
    EXPECT_STREQ(call.version, "WD000001");
    EXPECT_NE(call.request.Handler, nullptr);
    EXPECT_EQ(Hook<QrmTestLiveCountFn>("QrmTestLiveHandles")(), 0u);

    // The requests in order: step 1, the scan module with the signature file, the tree of
    // every record, the macro table hashed and read (three patterns), and both name tables
    // hashed and searched before their records are read (three entries, then two).
    std::vector<int32_t> expected = {100, 1,  20, 100, 100, 90, 1,  40, 100, 90, 1, 30,
                                     20,  20, 20, 1,   40,  20, 90, 90, 1,   40, 1};
    const auto records = (fs::file_size(folder / "WDDRV1.OXN") - 11) / 90;
    for (uintmax_t i = 0; i < records; ++i)
        expected.insert(expected.end(), {20, 20});
    expected.insert(expected.end(), {20, 90, 20, 90});
    expected.insert(expected.end(), {1, 40, 20, 30, 20, 100, 20, 20, 20, 90});
    expected.insert(expected.end(), {1, 40, 20, 30, 20, 1, 40, 20, 30, 20, 100, 20, 90, 20, 90});
    std::vector<int32_t> codes;
    for (const auto& e : RequestLog())
        codes.push_back(e.Code);
    EXPECT_EQ(codes, expected);

    // Function 1 gives back everything.
    Call end(folder, SF_TERMINATE);
    scan(&end.request, &end.block);
    EXPECT_EQ(end.block.Status, status::kClean);
    EXPECT_EQ(Hook<QrmTestLiveCountFn>("QrmTestLiveBlocks")(), 0u);
}

// The attach reads the debug settings of the library's own key: the trace level of the
// scan calls comes from DebugFileLevel.
TEST_F(Exports, AttachReadsTheDebugSettings) {
    std::string log = (dir / "debug.log").string();
    plat::HKEY key = 0;
    ASSERT_EQ(plat::RegCreateKey(plat::HKEY_LOCAL_MACHINE,
                                 "software\\Brenholt\\Debug\\TESSARON.DLL", key),
              0u);
    plat::RegSetDword(key, "DebugFileLevel", 2);
    plat::RegSetString(key, "DebugFileName", log);
    plat::RegCloseKey(key);
    fs::path folder = Product();
    ASSERT_TRUE(Load(folder));
    Call call(folder, SF_ADD_INIT);
    scan(&call.request, &call.block);
    std::string text = wd::test::ReadFile(log);
    EXPECT_NE(text.find("DLL File: " + (folder / "TESSARON.DLL").string()), std::string::npos)
        << text;
    EXPECT_NE(text.find("File Description: Tessaron engine shell library"), std::string::npos);
    EXPECT_NE(text.find("\nFunction 15: 0x0 0x0 0x0\nName: \r\nFunction Result: 0x0, Error: 0x0"),
              std::string::npos)
        << text;
}

TEST_F(Exports, DamagedTablesThroughTheEngine) {
    fs::path folder = Product();
    wd::test::WriteFile(folder / "WDDRV3.OXN", wd::test::ReadFile(folder / "WDDRV3.OXN") + "x");
    ASSERT_TRUE(Load(folder));
    Call call(folder, SF_INIT);
    scan(&call.request, &call.block);
    EXPECT_EQ(call.block.Status, status::kIndexMismatch);
    EXPECT_EQ(call.request.Error, 774);

    fs::remove(folder / "WDDRV.SIG");
    Call unsigned_(folder, SF_INIT);
    scan(&unsigned_.request, &unsigned_.block);
    EXPECT_EQ(unsigned_.block.Status, status::kBadModule);
    EXPECT_EQ(unsigned_.request.Error, 516);
    EXPECT_EQ(Hook<QrmTestLiveCountFn>("QrmTestLiveHandles")(), 0u);
}

TEST_F(Exports, RecordChecks) {
    fs::path folder = Product();
    ASSERT_TRUE(Load(folder));
    EXPECT_EQ(scan(nullptr, nullptr), 0);
    Call call(folder, SF_INIT);
    call.request.Marker = 0;
    call.request.Handler = nullptr;
    scan(&call.request, &call.block);
    // The handler is stored even so, and no request is made.
    EXPECT_NE(call.request.Handler, nullptr);
    EXPECT_TRUE(RequestLog().empty());
    EXPECT_EQ(call.block.Status, 0u);

    // The integrity checker stores the handler too; a block that names no file is refused
    // before any request.
    EngineRequest request{};
    IntegrityBlock block{};
    pic(&request, &block);
    EXPECT_EQ(request.Handler, call.request.Handler);
    EXPECT_EQ(block.Result, 1u);
    EXPECT_TRUE(RequestLog().empty());
    pic(&request, nullptr);

    // CALLHANDLEREQUEST passes a request straight to the engine.
    EngineRequest direct{};
    direct.Code = REQ_ENGINE_VALUE;
    EXPECT_EQ(handle(&direct), 1);
    EXPECT_EQ(direct.Error, 0);
    EXPECT_EQ(direct.Handler, nullptr);
    ASSERT_EQ(RequestLog().size(), 1u);
    EXPECT_EQ(RequestLog()[0].Code, REQ_ENGINE_VALUE);
}

TEST_F(Exports, DisableDriver) {
    fs::path folder = Product();
    ASSERT_TRUE(Load(folder));
    EXPECT_EQ(disable(kDefaultDriverDisableCode + 1), 0);
    EXPECT_TRUE(RequestLog().empty());
    EXPECT_EQ(disable(kDefaultDriverDisableCode), 1);
    ASSERT_EQ(RequestLog().size(), 1u);
    EXPECT_EQ(RequestLog()[0].Code, REQ_DISABLE_DRIVER);

    // An error of the engine is no success.
    Hook<QrmTestFailNthFn>("QrmTestFailNth")(REQ_DISABLE_DRIVER, 1, 0);
    EXPECT_EQ(disable(kDefaultDriverDisableCode), 0);

    // The value is a setting.
    plat::HKEY key = 0;
    ASSERT_EQ(plat::RegCreateKey(plat::HKEY_LOCAL_MACHINE, kDriverDisableKey, key), 0u);
    plat::RegSetDword(key, kDriverDisableValue, 0x1234);
    plat::RegCloseKey(key);
    EXPECT_EQ(disable(kDefaultDriverDisableCode), 0);
    EXPECT_EQ(disable(0x1234), 1);
}

TEST_F(Exports, AttachNeedsAKnownPlatformAndTheEngineBesideIt) {
    struct Case {
        const char* what;
        const char* platform; // WD_PLATFORM_ID, null: this host
        std::vector<std::pair<const char*, const char*>> files;
        bool loads;
    };
    const Case cases[] = {
        {"Windows NT with QRMNT.DLL",
         "2",
         {{"TESSARON.DLL", "TESSARON.DLL"}, {"QRMNT.DLL", "QRMNT.DLL"}},
         true},
        {"Win32s", "0", {{"TESSARON.DLL", "TESSARON.DLL"}, {"QRMNT.DLL", "QRMNT.DLL"}}, false},
        {"an unknown platform",
         "7",
         {{"TESSARON.DLL", "TESSARON.DLL"}, {"QRMNT.DLL", "QRMNT.DLL"}},
         false},
        {"Windows 95 without QRM95.DLL",
         "1",
         {{"TESSARON.DLL", "TESSARON.DLL"}, {"QRMNT.DLL", "QRMNT.DLL"}},
         false},
        {"Windows 95 with QRM95.DLL",
         "1",
         {{"TESSARON.DLL", "TESSARON.DLL"}, {"QRMNT.DLL", "QRM95.DLL"}},
         true},
        {"no engine beside it", nullptr, {{"TESSARON.DLL", "TESSARON.DLL"}}, false},
        {"an engine without CALLHANDLEREQUEST",
         nullptr,
         {{"TESSARON.DLL", "TESSARON.DLL"}, {"libwdplat.so", "QRMNT.DLL"}},
         false},
    };
    for (const auto& c : cases) {
        fs::path folder = dir / ("p" + std::to_string(folders++));
        fs::create_directories(folder);
        for (const auto& [from, to] : c.files)
            fs::copy_file(wd::test::StageDir() / from, folder / to);
        if (c.platform)
            setenv("WD_PLATFORM_ID", c.platform, 1);
        else
            unsetenv("WD_PLATFORM_ID");
        plat::ModuleHandle m = plat::LoadLibrary((folder / "TESSARON.DLL").string());
        EXPECT_EQ(m != nullptr, c.loads) << c.what;
        if (m)
            plat::FreeLibrary(m);
    }
}

// The engine is never looked for anywhere but beside the library, even when a program's
// folder holds one.
TEST_F(Exports, EngineOnlyFromTheLibrarysOwnFolder) {
    fs::path folder = Folder({{"TESSARON.DLL", "TESSARON.DLL"}});
    // The stage folder, where the platform looks for bare names, has QRMNT.DLL.
    EXPECT_EQ(plat::LoadLibrary((folder / "TESSARON.DLL").string()), nullptr);
}

using wd::test::MakeFatDiskette;

// Function 10 writes its stamp into the boot sector of a real diskette image and leaves
// every other byte as it was; a drive the map does not name is not ready; a hard disk's
// first sector is never written.
TEST_F(Exports, BootSectorStampOnADiskette) {
    fs::path image = MakeFatDiskette(dir / "a.img");
    if (image.empty())
        WD_SKIP_FOR_MISSING_TOOL() << "mkfs.fat (dosfstools) is not installed";
    wd::test::WriteFile(dir / "drives.map", "0 rw a.img\n2 ro a.img\n0x80 rw a.img\n");
    setenv("WD_DISK_MAP", (dir / "drives.map").c_str(), 1);
    std::string original = wd::test::ReadFile(image);
    fs::path folder = Product();
    ASSERT_TRUE(Load(folder));
    Call init(folder, SF_INIT);
    scan(&init.request, &init.block);
    ASSERT_EQ(init.block.Status, status::kClean);

    Call stamp(folder, SF_STAMP_BOOT);
    stamp.block.Handle = 0x100; // only the low byte names the drive
    stamp.block.ParamA = 0x1234BEEF;
    scan(&stamp.request, &stamp.block);
    EXPECT_EQ(stamp.block.Status, status::kClean);
    std::string stamped = original;
    stamped[508] = static_cast<char>(0xEF);
    stamped[509] = static_cast<char>(0xBE);
    EXPECT_TRUE(wd::test::ReadFile(image) == stamped);

    Hook<QrmTestLogClearFn>("QrmTestLogClear")();
    Call unmapped(folder, SF_STAMP_BOOT);
    unmapped.block.Handle = 1;
    scan(&unmapped.request, &unmapped.block);
    EXPECT_EQ(unmapped.block.Status, status::kFailed);
    ASSERT_EQ(RequestLog().size(), 1u);
    EXPECT_EQ(RequestLog()[0].Code, REQ_SECTOR_IO);
    EXPECT_EQ(RequestLog()[0].Error, 21);

    // A drive that reads but does not write: the stamp fails.
    Call readOnly(folder, SF_STAMP_BOOT);
    readOnly.block.Handle = 2;
    readOnly.block.ParamA = 0x4444;
    scan(&readOnly.request, &readOnly.block);
    EXPECT_EQ(readOnly.block.Status, status::kFailed);

    Hook<QrmTestLogClearFn>("QrmTestLogClear")();
    Call hardDisk(folder, SF_STAMP_BOOT);
    hardDisk.block.Handle = 0x80;
    hardDisk.block.ParamA = 0x5555;
    scan(&hardDisk.request, &hardDisk.block);
    EXPECT_EQ(hardDisk.block.Status, status::kFailed);
    EXPECT_TRUE(RequestLog().empty());
    EXPECT_TRUE(wd::test::ReadFile(image) == stamped);
}

// Function 9 reads memory only through the stand-in's memory image: without one it
// fails; with a signature planted in a block of the chain it reports that block.
TEST_F(Exports, MemoryScanThroughTheStandIn) {
    fs::path folder = Product();
    ASSERT_TRUE(Load(folder));
    Call init(folder, SF_INIT);
    scan(&init.request, &init.block);
    ASSERT_EQ(init.block.Status, status::kClean);

    Call none(folder, SF_SCAN_MEMORY);
    scan(&none.request, &none.block);
    EXPECT_EQ(none.block.Status, status::kFailed);

    tools::DosMemoryImage memory;
    memory.SetConventionalKb(640);
    auto mcbs = tools::LayChain(memory, 0x0100, {{8, 0x40}, {0, 0x100, true}, {0, 0x80}});
    memory.SetListOfLists(0x0070, 0x0026, 0x0100);
    const std::string com = "WDTEST:COM:INERT:PATTERN";
    memory.Poke(static_cast<uint16_t>(mcbs[1] + 1), 0x300, {com.begin(), com.end()});
    memory.Write(dir / "memory.img");
    setenv("WD_MEMORY_IMAGE", (dir / "memory.img").c_str(), 1);
    Call found(folder, SF_SCAN_MEMORY);
    scan(&found.request, &found.block);
    EXPECT_EQ(found.block.Status, found::kVirus);
    EXPECT_EQ(found.block.Handle, mcbs[1]);
    EXPECT_STREQ(found.virus, "WD-Test-Com");
    EXPECT_EQ(found.block.Flags, 1u);

    // A chain that leads back to its start ends after its three blocks.
    tools::BreakChain(memory, mcbs, 2, tools::ChainFault::Loop);
    memory.Poke(static_cast<uint16_t>(mcbs[1] + 1), 0x300, {'-'});
    memory.Write(dir / "memory.img");
    Hook<QrmTestLogClearFn>("QrmTestLogClear")();
    Call loop(folder, SF_SCAN_MEMORY);
    scan(&loop.request, &loop.block);
    EXPECT_EQ(loop.block.Status, status::kClean);
    size_t reads = 0;
    for (const auto& e : RequestLog())
        reads += e.Code == REQ_READ_MEMORY;
    EXPECT_EQ(reads, 1u + 3u + 1u);
}

// Function 17 on the vandal samples the shipped name tables list, and function 14 on
// their bytes in memory.
TEST_F(Exports, VandalChecksOfTheShippedSamples) {
    fs::path folder = Product();
    ASSERT_TRUE(Load(folder));
    Call init(folder, SF_INIT);
    scan(&init.request, &init.block);
    ASSERT_EQ(init.block.Status, status::kClean);
    struct Case {
        const char* file;
        uint32_t status;
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {"WdVandalApplet.class", found::kJavaVandal, "WD-Test-Java-Vandal", 0},
        {"WdNamedApplet.class", found::kJavaVandal, "Java Applet Vandal", 0x80000000},
        {"WdOddObject.class", found::kUnknownVandal, "WD-Test-Odd-Object", 0},
        {"WdVandalControl.cab", found::kActiveXVandal, "WD-Test-ActiveX", 1},
        {"WdVandalBundle.cab", found::kActiveXVandal, "WD-Test-ActiveX-Cab", 1},
    };
    for (const auto& c : cases) {
        const tables::SampleFile* sample = nullptr;
        for (const auto& s : tables::kShippedSamples)
            if (std::string(s.fileName) == c.file)
                sample = &s;
        ASSERT_NE(sample, nullptr) << c.file;
        std::vector<uint8_t> bytes = tables::ShippedSample(*sample);
        wd::test::WriteFile(dir / c.file, std::string(bytes.begin(), bytes.end()));
        std::string path = (dir / c.file).string();
        Call file(folder, SF_CHECK_FILE);
        std::snprintf(file.name, sizeof file.name, "%s", path.c_str());
        scan(&file.request, &file.block);
        EXPECT_EQ(file.block.Status, c.status) << c.file;
        EXPECT_STREQ(file.virus, c.name) << c.file;
        EXPECT_EQ(file.block.Flags, c.flags) << c.file;

        Call buffer(folder, SF_CHECK_BUFFER);
        buffer.block.ParamA = reinterpret_cast<uintptr_t>(bytes.data());
        buffer.block.ParamB = static_cast<uint32_t>(bytes.size());
        scan(&buffer.request, &buffer.block);
        EXPECT_EQ(buffer.block.Status, c.status) << c.file;
        EXPECT_STREQ(buffer.virus, c.name) << c.file;
    }
    EXPECT_EQ(Hook<QrmTestLiveCountFn>("QrmTestLiveHandles")(), 0u);
}

} // namespace
} // namespace wd::engine
