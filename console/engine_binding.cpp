/*
 * Loads the scan engine and zip libraries and resolves their entry points, then drives the engine
 * through one shared request block and one shared scan block. CallScan fills the scan block, calls
 * in and copies back the virus name and flags. EngineStart loads the libraries, sends SF_INIT and
 * fetches the driver handle. EngineStop sends SF_TERMINATE and frees the libraries.
 * StartEngineUnit installs EngineErrorCallback in the request block and reads the tables file's
 * date.
 */
#include "wd/console/engine_binding.h"

#include <algorithm>
#include <cstring>

#include "wd/common/message_table.h"
#include "wd/console/config_file.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/platform/files.h"
#include "wd/platform/module.h"

namespace wd::console {

namespace pf = wd::platform;
using namespace wd::engine;

EngineRequest ScanRequest{};
::ScanBlock ScanBlock{};
std::string ScanVirusName;
uint32_t ScanFlags = 0;
// Stays -1 until GetDriverHandle stores what the engine returns.
int32_t DriverHandle = -1;
bool EngineStarted = false;
bool EngineReady = false;
std::time_t TablesDate = 0;

namespace {

constexpr std::size_t kNameBufferSize = 256;

pf::ModuleHandle EngineLibrary = nullptr;
pf::ModuleHandle ZipLibrary = nullptr;
CallScanEngineFn CallScanEngine = nullptr;
CallHandleRequestFn CallHandleRequest = nullptr;
CallPicEngineFn CallPicEngine = nullptr;
void* CallZipEngine = nullptr;

// The engine reads the file name from NameBuffer and writes the virus name into VirusNameBuffer.
// They are statics, so they outlive each call.
char NameBuffer[kNameBufferSize];
char VirusNameBuffer[kNameBufferSize];
char VersionBuffer[9];

// Frees both libraries, so a partial load leaves no handle or entry pointer behind.
bool LoadFailed(const char* key, const char* file) {
    ShowError(common::MsgText(key) + " (" + file + ")", 0);
    FreeEngineLibraries();
    return false;
}

// The date as a file system of two-second steps keeps it, in local time.
std::time_t ToTwoSeconds(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    // Drops an odd local second. Example: tm_sec 37 gives t-1. If localtime_r fails, the result is
    // 0.
    return t - (local.tm_sec % 2);
}

} // namespace

bool LoadEngineLibraries() {
    EngineLibrary = pf::LoadLibrary(ProgramPath("TESSARON.DLL"));
    // Nothing else is loaded yet, so there is nothing to free.
    if (!EngineLibrary) {
        ShowError(common::MsgText("Error while loading") + " (TESSARON.DLL)", 0);
        return false;
    }
    ZipLibrary = pf::LoadLibrary(ProgramPath("WDZIP.DLL"));
    if (!ZipLibrary)
        return LoadFailed("Error while loading", "WDZIP.DLL");
    CallHandleRequest = reinterpret_cast<CallHandleRequestFn>(
        pf::GetProcAddress(EngineLibrary, "CALLHANDLEREQUEST"));
    CallPicEngine =
        reinterpret_cast<CallPicEngineFn>(pf::GetProcAddress(EngineLibrary, "CALLPICENGINE"));
    CallScanEngine =
        reinterpret_cast<CallScanEngineFn>(pf::GetProcAddress(EngineLibrary, "CALLSCANENGINE"));
    // All three engine entries are needed; any one missing unloads both libraries.
    if (!CallHandleRequest || !CallPicEngine || !CallScanEngine)
        return LoadFailed("DLL error", "TESSARON.DLL");
    CallZipEngine = pf::GetProcAddress(ZipLibrary, "CALLZIPENGINE");
    if (!CallZipEngine)
        return LoadFailed("DLL error", "WDZIP.DLL");
    return true;
}

void FreeEngineLibraries() {
    if (ZipLibrary)
        pf::FreeLibrary(ZipLibrary);
    if (EngineLibrary)
        pf::FreeLibrary(EngineLibrary);
    ZipLibrary = EngineLibrary = nullptr;
    CallScanEngine = nullptr;
    CallHandleRequest = nullptr;
    CallPicEngine = nullptr;
    CallZipEngine = nullptr;
}

void CallScan(int32_t handle, const std::string& name, uint32_t function) {
    if (!CallScanEngine) {
        // A failed call, so that loops over the engine's answers end.
        ScanBlock.Status = engine::status::kNotInitialised;
        ScanVirusName.clear();
        ScanFlags = 0;
        return;
    }
    ScanBlock.Function = function;
    ScanBlock.Unused1 = 0;
    ScanBlock.Unused2 = 0;
    // Longer names are cut to 255 bytes plus the terminator.
    const std::size_t n = std::min(name.size(), kNameBufferSize - 1);
    std::memcpy(NameBuffer, name.data(), n);
    NameBuffer[n] = 0;
    ScanBlock.FileName = NameBuffer;
    ScanBlock.Handle = handle;
    std::string table1 = ProductPath("WDDRV1.OXN");
    std::string table2 = ProductPath("WDDRV2.OXN");
    std::string table3 = ProductPath("WDDRV3.OXN");
    ScanBlock.Table1Path = table1.data();
    ScanBlock.Table2Path = table2.data();
    ScanBlock.Table3Path = table3.data();
    ScanBlock.VirusName = VirusNameBuffer;
    ScanBlock.Version = VersionBuffer;
    ScanBlock.Status = 0;
    ScanBlock.Marker = kBlockMarker;
    ScanRequest.Marker = kBlockMarker;
    CallScanEngine(&ScanRequest, &ScanBlock);
    // The paths lived for the call only.
    ScanBlock.Table1Path = ScanBlock.Table2Path = ScanBlock.Table3Path = nullptr;
    // strnlen bounds the copy in case the engine left the buffer unterminated.
    ScanVirusName.assign(VirusNameBuffer, strnlen(VirusNameBuffer, sizeof VirusNameBuffer));
    ScanFlags = ScanBlock.Flags;
}

bool EngineStart() {
    if (!LoadEngineLibraries())
        return false;
    // Set before SF_INIT, so EngineStop still terminates and frees even when SF_INIT fails.
    EngineStarted = true;
    CallScan(0, "", SF_INIT);
    if (ScanBlock.Status != 0) {
        ShowError(common::MsgText("Tables error") + " (" + std::to_string(ScanBlock.Status) + ")",
                  0);
        return false;
    }
    // The result is not checked; DriverHandle takes whatever the engine returned.
    GetDriverHandle(DriverHandle);
    EngineReady = true;
    return true;
}

void EngineStop() {
    if (!EngineStarted)
        return;
    CallScan(0, "", SF_TERMINATE);
    FreeEngineLibraries();
    EngineStarted = false;
    EngineReady = false;
}

bool GetDriverHandle(int32_t& handle) {
    if (!CallHandleRequest)
        return false;
    EngineRequest request{};
    request.HostCallback = nullptr;
    request.Code = REQ_DRIVER_HANDLE;
    CallHandleRequest(&request);
    // The handle is stored even when it is below 1, and that case is reported as failure.
    handle = static_cast<int32_t>(request.P1);
    return handle >= 1;
}

intptr_t EngineErrorCallback(EngineRequest* request) {
    // Passes a report on only while ScanRequest carries an error.
    if (ScanRequest.Error != 0 && request)
        EngineError(request);
    return 0;
}

void EngineError(EngineRequest* request) {
    // Ignores sector I/O error 5 and every code of 999 or more. Otherwise it records the error,
    // storing ENGINE_ERROR_MARK when the engine's error is 1, and sets the request's error to 1.
    if ((request->Code == REQ_SECTOR_IO && request->Error == 5) || request->Code >= 999)
        return;
    LastIoError = request->Error == 1 ? ENGINE_ERROR_MARK : request->Error;
    request->Error = 1;
}

void ReadTablesDate() {
    TablesDate = 0;
    const std::string name = ProductPath("WDDRV1.OXN");
    // A missing or unopenable tables file leaves the date at 0.
    if (!TestOpen(name, OPEN_READ))
        return;
    std::unique_ptr<TMyFile> file;
    if (!OpenMyFile(file, name, OPEN_READ))
        return;
    pf::FileTimes times;
    if (pf::GetFileTimes(file->Handle(), times))
        TablesDate =
            ToTwoSeconds(std::max<std::time_t>(pf::UnixFromFileTime(times.lastWrite).seconds, 0));
    CloseMyFile(file);
}

void StartEngineUnit() {
    ScanRequest.HostCallback = &EngineErrorCallback;
    ReadTablesDate();
    DialogTimeOut = 30;
}

} // namespace wd::console
