// QRMNT.DLL: the stand-in for the outside scanning engine. It carries out every file,
// memory, sector and device request of the engine shell library on this machine, and
// passes the host's own requests on to the host.
//
// Requests (a record's Code, parameters P1 to P5, results written back into the record;
// Error is 0 on success, else a Windows error number):
//
//   1    open for reading      P1 path, P2 1          P1 handle (-1 on failure)
//   2    create                P1 path, P2 0 empty    P1 handle, open for reading and
//                              it, P2 1 keep it       writing; the file is made when missing
//   4    open for writing      P1 path, P2 1          P1 handle, reading and writing; the
//                                                     file is kept as it is
//   20   read                  P1 handle, P2 buffer,  P3 bytes read, fewer at the end
//                              P3 count
//   21   write                 P1 handle, P2 buffer,  P3 bytes written; a count of 0 cuts
//                              P3 count               the file at the current position
//   30   seek from the start   P1 handle, P2 offset   P2 new position (-1 on failure)
//   31   seek from the end     P1 handle, P2 offset   P2 new position (-1 on failure)
//   32   seek from here        P1 handle, P2 offset   P2 new position (-1 on failure)
//   40   size                  P1 handle              P2 size in bytes
//   41   get times             P1 handle, P2 P3 P4    8 bytes each: last-write time and
//                              8-byte areas           last-access time (Windows file times),
//                                                     Windows attributes in the low 32 bits
//   43   handle name           P1 handle, P2 256 B    the path the handle was opened with,
//                                                     NUL-terminated; a path of more than
//                                                     255 bytes fails (error 206), never cut
//   52   set times             P1 handle, P2 P3 P4    times and attributes put back
//                              from request 41
//   53   set attributes        P1 path, P2 attributes the Windows attributes set (never
//                                                     through a symbolic link: error 5)
//   90   close                 P1 handle              -
//   100  allocate              P1 size                P1 address: whole pages, page-aligned,
//                                                     zero-filled (0 on failure)
//   101  free                  P1 address from 100    -
//   110  engine value          -                      P1 a 32-bit value, new at each call
//   120  driver handle         -                      P1 the protection driver's handle: a
//                                                     channel to the protection service, 0
//                                                     while no service runs
//   140  read memory           P1 buffer, P2 linear   the buffer filled from the memory image
//                              address, P3 count      (bytes above the image read 0xFF)
//   141  real-mode interrupt   P1 interrupt, P2 the   INT 21h function 52h only: ES and BX
//                              register block (DPMI   of the list of lists
//                              real-mode call layout)
//   142  sector input/output   P1 drive, P2 512-byte  the drive's first sector read or
//                              buffer, P3 0 read,     written (drive map)
//                              1 write
//   143  BIOS disk call        P1 DX, P2 CX, P3 the   AH 00h reset, 01h status, 02h read,
//                              buffer ES:BX names,    03h write, 04h verify, 08h parameters;
//                              P4 AX                  P4 AX after the call (AH status, AL
//                                                     sectors), 08h also P1 DX, P2 CX, P3 BL
//   300  disable driver        -                      - (the driver channel has no such command)
//   1000 and above: the host's own requests, handed to the record's HostCallback; its
//   answer is the host's. Without a callback they fail with error 1.
//
// After any other request fails, the engine calls HostCallback with the record, which
// still holds the code and the error, so that the host can report the failure.
//
// Handles are never 0 or -1. Files of 2 GiB or more are refused (error 223): positions
// and sizes are 32-bit. Paths are Windows-form (through the drive table) or absolute
// host paths; a missing file is error 2, a missing folder 3, a read-only file opened
// for writing 5, an unknown handle 6, an unmapped or empty drive 21.
//
// Repair rule: a path opened for writing (requests 2 and 4) is never followed through
// a symbolic link, and when this engine opened and closed a file under that path before,
// the path must still name the same file (device and inode); otherwise error 5. A file
// swapped for another between a scan and its repair is so never written.
#include <sys/random.h>

#include <cstdint>

#include "disk_requests.h"
#include "driver_channel.h"
#include "engine_state.h"
#include "file_requests.h"
#include "host_files.h"
#include "memory_requests.h"
#include "wd/engine/records.h"
#include "wd/outside/qrm_test.h"

#define QRM_EXPORT extern "C" __attribute__((visibility("default")))

namespace wd::outside::qrm {
namespace {

using namespace wd::engine;

int32_t Allocate(EngineState& state, EngineRequest& request) {
    intptr_t size = request.P1;
    request.P1 = 0;
    if (size < 0)
        return err::kInvalidParameter;
    if (size > kMaxBlockSize)
        return err::kNotEnoughMemory;
    void* block = state.blocks.Allocate(static_cast<size_t>(size));
    if (block == nullptr)
        return err::kNotEnoughMemory;
    request.P1 = reinterpret_cast<intptr_t>(block);
    return 0;
}

int32_t Free(EngineState& state, EngineRequest& request) {
    return state.blocks.Free(reinterpret_cast<void*>(request.P1)) ? 0 : err::kInvalidHandle;
}

// A value that differs from the one before: the integrity database seeds each write
// with it, so that an unchanged database looks different after every write.
int32_t EngineValue(EngineState& state, EngineRequest& request) {
    uint32_t value = state.lastEngineValue;
    while (value == state.lastEngineValue) {
        if (getrandom(&value, sizeof value, 0) != sizeof value)
            value = state.lastEngineValue * 2654435761u + 1;
    }
    state.lastEngineValue = value;
    request.P1 = static_cast<intptr_t>(value);
    return 0;
}

// Requests that may change what a file holds, under any handle or none.
bool MayChangeFiles(int32_t code) {
    return code == REQ_CREATE || code == REQ_OPEN_RW || code == REQ_WRITE ||
           code == REQ_SECTOR_IO || code == REQ_BIOS_DISK;
}

int32_t Run(EngineState& state, EngineRequest& request, int32_t shortCount) {
    if (MayChangeFiles(request.Code))
        SettleReadAhead(state);
    switch (request.Code) {
    case REQ_OPEN:
    case REQ_CREATE:
    case REQ_OPEN_RW:
        return OpenFileRequest(state, request);
    case REQ_READ:
        return ReadFileRequest(state, request, shortCount);
    case REQ_WRITE:
        return WriteFileRequest(state, request);
    case REQ_SEEK_SET:
    case REQ_SEEK_END:
    case REQ_SEEK_CUR:
        return SeekFileRequest(state, request);
    case REQ_FILE_SIZE:
        return FileSizeRequest(state, request);
    case REQ_GET_FILE_TIME:
        return GetFileTimeRequest(state, request);
    case REQ_HANDLE_NAME:
        return HandleNameRequest(state, request);
    case REQ_SET_FILE_TIME:
        return SetFileTimeRequest(state, request);
    case REQ_SET_ATTR:
        return SetAttributesRequest(state, request);
    case REQ_CLOSE:
        return CloseFileRequest(state, request);
    case REQ_ALLOC:
        return Allocate(state, request);
    case REQ_FREE:
        return Free(state, request);
    case REQ_ENGINE_VALUE:
        return EngineValue(state, request);
    case REQ_DRIVER_HANDLE:
        request.P1 = DriverChannelHandle();
        return 0;
    case REQ_READ_MEMORY:
        return ReadMemoryRequest(request);
    case REQ_REAL_INTERRUPT:
        return RealInterruptRequest(request);
    case REQ_SECTOR_IO:
        return SectorIoRequest(request);
    case REQ_BIOS_DISK:
        return BiosDiskRequest(request);
    case REQ_DISABLE_DRIVER:
        return 0;
    default:
        return err::kInvalidFunction;
    }
}

// What a request that failed before it was carried out leaves in its results.
void MarkFailed(EngineRequest& request) {
    switch (request.Code) {
    case REQ_OPEN:
    case REQ_CREATE:
    case REQ_OPEN_RW:
        request.P1 = -1;
        break;
    case REQ_READ:
    case REQ_WRITE:
        request.P3 = 0;
        break;
    case REQ_SEEK_SET:
    case REQ_SEEK_END:
    case REQ_SEEK_CUR:
    case REQ_FILE_SIZE:
        request.P2 = -1;
        break;
    case REQ_ALLOC:
        request.P1 = 0;
        break;
    default:
        break;
    }
}

QrmLogEntry EntryOf(const EngineRequest& request) {
    return QrmLogEntry{
        request.Code, 0, {request.P1, request.P2, request.P3, request.P4, request.P5}};
}

} // namespace
} // namespace wd::outside::qrm

using namespace wd::outside::qrm;

// The platform's FreeLibrary runs this before it unmaps the library.
QRM_EXPORT void WdModuleDetach(void) { ReleaseState(); }

QRM_EXPORT intptr_t CALLHANDLEREQUEST(EngineRequest* request) {
    if (request == nullptr)
        return 0;
    EngineState& state = State();
    if (request->Code >= wd::engine::REQ_HOST_FIRST) {
        QrmLogEntry entry = EntryOf(*request);
        intptr_t answer = 0;
        if (request->HostCallback != nullptr) {
            answer = request->HostCallback(request);
        } else {
            request->Error = err::kInvalidFunction;
        }
        entry.Error = request->Error;
        std::lock_guard lock(state.lock);
        state.log.Add(entry);
        ++state.requests;
        return answer;
    }
    int32_t error = 0;
    {
        std::lock_guard lock(state.lock);
        QrmLogEntry entry = EntryOf(*request);
        int32_t shortCount = -1;
        error = state.TakeFault(request->Code, &shortCount);
        if (error != 0)
            MarkFailed(*request);
        else
            error = Run(state, *request, shortCount);
        request->Error = error;
        entry.Error = error;
        state.log.Add(entry);
        ++state.requests;
    }
    // Outside the lock: the host may well make requests of its own from its callback.
    if (error != 0 && request->HostCallback != nullptr)
        request->HostCallback(request);
    return error == 0 ? 1 : 0;
}

QRM_EXPORT size_t QrmTestLogCount(void) {
    std::lock_guard lock(State().lock);
    return State().log.Count();
}

QRM_EXPORT size_t QrmTestLogTotal(void) {
    std::lock_guard lock(State().lock);
    return State().log.Total();
}

QRM_EXPORT int QrmTestLogEntry(size_t index, QrmLogEntry* out) {
    std::lock_guard lock(State().lock);
    return State().log.Get(index, out) ? 1 : 0;
}

QRM_EXPORT void QrmTestLogClear(void) {
    std::lock_guard lock(State().lock);
    State().log.Clear();
}

QRM_EXPORT void QrmTestFailNth(int32_t code, int32_t k, int32_t error) {
    std::lock_guard lock(State().lock);
    State().faults.push_back(
        PlannedFault{code, k < 1 ? 1 : k, error ? error : err::kGeneralFailure, 0});
}

QRM_EXPORT void QrmTestShortRead(int32_t k, int32_t count) {
    std::lock_guard lock(State().lock);
    State().faults.push_back(
        PlannedFault{wd::engine::REQ_READ, k < 1 ? 1 : k, 0, count < 0 ? 0 : count});
}

QRM_EXPORT size_t QrmTestLiveHandles(void) {
    std::lock_guard lock(State().lock);
    return State().handles.Count();
}

QRM_EXPORT size_t QrmTestLiveBlocks(void) {
    std::lock_guard lock(State().lock);
    return State().blocks.Count();
}

QRM_EXPORT void QrmTestReset(void) {
    std::lock_guard lock(State().lock);
    State().Reset();
}
