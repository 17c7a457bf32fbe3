/*
 * Stands in for the outside engine. Handle is the entry point for every EngineRequest. It logs the
 * request's code and its five parameters before and after the call, lets a pending fault from
 * FailNth answer in place of the work, and otherwise dispatches to Run. Run's cases keep files,
 * open handles, memory blocks, BIOS disk images, drive sectors and conventional memory, all in the
 * single instance returned by Get. Codes at REQ_HOST_FIRST and above skip faults and Run and go to
 * HostRequest, which calls back into the record's HostCallback. Reset returns that state to its
 * start and frees the blocks, but nextHandle_ is not reset, so handle numbers keep rising across
 * tests. ScanCall wires a request record and a scan block to Handle and runs DispatchScanFunction
 * on them.
 */
#include "fake_engine.h"

#include "dispatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace wd::engine::test {
namespace {

constexpr int32_t kFileNotFound = 2;
constexpr int32_t kInvalidHandle = 6;
constexpr int32_t kNotEnoughMemory = 8;
constexpr int32_t kInvalidFunction = 1;
constexpr int32_t kSectorNotFound = 27;
constexpr size_t kPage = 4096;
constexpr int32_t kNoAccess = 998;
constexpr int32_t kNameTooLong = 206;
constexpr size_t kHandleNameSize = 256;
constexpr int32_t kNotReady = 21;
constexpr int32_t kNotSupported = 50;
constexpr int32_t kInvalidAddress = 487;
// Upper bound for REQ_READ_MEMORY: address plus count may not pass 0x100000.
constexpr int64_t kRealModeEnd = 0x100000;
// Disk geometry used by BiosDisk: the byte offset of a sector is ((cylinder * 2 + head) * 18 +
// sector - 1) * 512.
constexpr size_t kSector = 512;
constexpr uint32_t kSectorsPerTrack = 18;
constexpr uint32_t kHeads = 2;

} // namespace

// A function-local static, built on first use, so every test in the process shares one engine and
// its state lasts until Reset.
FakeEngine& FakeEngine::Get() {
    static FakeEngine engine;
    return engine;
}

intptr_t FakeEngine::Handle(EngineRequest* request) {
    FakeEngine& e = Get();
    LoggedRequest entry;
    entry.code = request->Code;
    // The inputs are copied now because Run overwrites P1 to P5 with its outputs; entry.p keeps
    // what came in.
    intptr_t before[5] = {request->P1, request->P2, request->P3, request->P4, request->P5};
    std::copy(before, before + 5, entry.p);
    // Only for the opening codes is P1 a path; the string is copied now because the caller's
    // buffer may be gone by the time the log is read.
    if ((request->Code == REQ_OPEN || request->Code == REQ_OPEN_RW ||
         request->Code == REQ_CREATE) &&
        request->P1)
        entry.path = reinterpret_cast<const char*>(request->P1);
    // Host requests are never subject to FailNth, and HostRequest does their logging itself.
    if (request->Code >= REQ_HOST_FIRST)
        return e.HostRequest(request, std::move(entry));
    int32_t error = 0;
    // Matching faults are counted down in order until one reaches zero. That one strikes and is
    // erased, and any later fault of the same code is not counted down for this request. For
    // example, FailNth(REQ_OPEN, 2) lets the next open through and fails the one after it without
    // running it.
    for (auto it = e.faults_.begin(); it != e.faults_.end(); ++it) {
        if (it->code == request->Code && --it->countdown == 0) {
            error = it->error;
            e.faults_.erase(it);
            break;
        }
    }
    if (error == 0)
        error = e.Run(*request);
    // The error is left in the record whether a fault struck or Run ran.
    request->Error = error;
    entry.error = error;
    intptr_t after[5] = {request->P1, request->P2, request->P3, request->P4, request->P5};
    std::copy(after, after + 5, entry.result);
    // The entry is appended only after Run so that result holds the outputs; with KeepLog(false)
    // nothing is appended.
    if (e.keepLog_)
        e.log_.push_back(entry);
    // Returns 1 on success and 0 on any error; the error number itself is only in request->Error.
    return error == 0 ? 1 : 0;
}

// The host answers in the record; its entry keeps its place in the log ahead of what the
// host asks of the engine while it answers.
intptr_t FakeEngine::HostRequest(EngineRequest* request, LoggedRequest entry) {
    // slot is the index this entry takes. It is taken before the callback, so requests the
    // callback sends back through Handle land after it, and the outcome can be written into this
    // entry afterwards.
    size_t slot = log_.size();
    if (keepLog_)
        log_.push_back(entry);
    intptr_t answer = 0;
    // Without a callback the answer stays 0 and the record gets kInvalidFunction.
    if (request->HostCallback)
        answer = request->HostCallback(request);
    else
        request->Error = kInvalidFunction;
    // If the log shrank during the callback (ClearLog), the slot may be gone, and nothing is
    // written back.
    if (keepLog_ && slot < log_.size()) {
        LoggedRequest& logged = log_[slot];
        logged.error = request->Error;
        intptr_t after[5] = {request->P1, request->P2, request->P3, request->P4, request->P5};
        std::copy(after, after + 5, logged.result);
    }
    return answer;
}

void FakeEngine::Reset() {
    // Blocks are released with std::free because REQ_ALLOC obtains them from std::aligned_alloc.
    for (auto& [block, size] : blocks_)
        std::free(block);
    blocks_.clear();
    handles_.clear();
    files_.clear();
    times_.clear();
    attributes_.clear();
    // The engine value counts again from 1 until SetEngineValue fixes it.
    engineValue_ = 1;
    fixedEngineValue_ = false;
    disks_.clear();
    faults_.clear();
    log_.clear();
    memory_.clear();
    hasMemory_ = false;
    sectors_.clear();
    keepLog_ = true;
}

void FakeEngine::AddFile(const std::string& path, std::string bytes) {
    // Replaces any earlier bytes. Open handles refer to the path, not to a copy, so they see the
    // new contents at their old position.
    files_[path] = std::move(bytes);
}

void FakeEngine::AddDisk(uint8_t drive, std::string image) {
    disks_[drive] = std::move(image);
}

// P1 DX, P2 CX, P3 the buffer, P4 AX: functions 02h and 03h; P4 then holds the sectors moved.
int32_t FakeEngine::BiosDisk(EngineRequest& r) {
    // Only the low 16 bits of each parameter are used, as the 16-bit registers.
    uint32_t ax = static_cast<uint32_t>(r.P4) & 0xFFFF;
    uint32_t cx = static_cast<uint32_t>(r.P2) & 0xFFFF;
    uint32_t dx = static_cast<uint32_t>(r.P1) & 0xFFFF;
    auto disk = disks_.find(static_cast<uint8_t>(dx));
    if (disk == disks_.end())
        return kNotReady;
    // AH selects the function and AL the sector count.
    uint32_t function = ax >> 8;
    uint32_t count = ax & 0xFF;
    if ((function != 2 && function != 3) || count == 0 || r.P3 == 0)
        return kInvalidFunction;
    // The cylinder has 10 bits: CH gives the low eight and bits 6-7 of CL the top two. The sector
    // is CL's low six bits and counts from 1. For example, CX 0x0102 with head 0 gives cylinder 1
    // and sector 2, so first = ((1*2+0)*18 + 1)*512 = 18944.
    uint32_t cylinder = (cx >> 8) | ((cx & 0xC0) << 2);
    uint32_t sector = cx & 0x3F;
    uint32_t head = dx >> 8;
    size_t first =
        (static_cast<size_t>(cylinder * kHeads + head) * kSectorsPerTrack + sector - 1) * kSector;
    size_t bytes = static_cast<size_t>(count) * kSector;
    std::string& image = disk->second;
    // The checks short-circuit, so sector 0 is refused before the wrapped sector - 1 in first
    // matters. A transfer running past the image end fails whole, with nothing copied.
    if (sector == 0 || sector > kSectorsPerTrack || head >= kHeads || first + bytes > image.size())
        return kSectorNotFound;
    auto* buffer = reinterpret_cast<char*>(r.P3);
    // Function 2 copies from the image into the buffer; function 3 writes the buffer into the
    // image in place, which Disk then shows.
    if (function == 2)
        std::memcpy(buffer, image.data() + first, bytes);
    else
        std::memcpy(image.data() + first, buffer, bytes);
    // P4 is replaced by the count alone, with the function byte gone.
    r.P4 = count;
    return 0;
}

uint32_t FakeEngine::Attributes(const std::string& path) const {
    auto it = attributes_.find(path);
    return it == attributes_.end() ? 0 : it->second;
}

FakeEngine::FileTimes FakeEngine::Times(const std::string& path) const {
    auto it = times_.find(path);
    return it == times_.end() ? FileTimes{} : it->second;
}

void FakeEngine::RemoveFile(const std::string& path) {
    files_.erase(path);
}

std::string FakeEngine::File(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? std::string() : it->second;
}

void FakeEngine::SetMemory(std::vector<uint8_t> memory, uint16_t listSegment, uint16_t listOffset) {
    memory_ = std::move(memory);
    hasMemory_ = true;
    listSegment_ = listSegment;
    listOffset_ = listOffset;
}

void FakeEngine::SetSector(int32_t drive, std::string sector) {
    // Pads with NULs or cuts to exactly 512 bytes, so REQ_SECTOR_IO can always move a full sector.
    sector.resize(kSector, '\0');
    sectors_[drive] = std::move(sector);
}

std::string FakeEngine::Sector(int32_t drive) const {
    auto it = sectors_.find(drive);
    return it == sectors_.end() ? std::string() : it->second;
}

void FakeEngine::FailNth(int32_t code, int k, int32_t error) {
    // k counts from the next request of this code: k of 1 fails the very next one.
    faults_.push_back({code, k, error});
}

int32_t FakeEngine::Run(EngineRequest& r) {
    switch (r.Code) {
    case REQ_OPEN:
    case REQ_OPEN_RW: {
        const char* path = reinterpret_cast<const char*>(r.P1);
        // P1 is set to -1 before any check, so every failure hands back -1 as the handle.
        r.P1 = -1;
        if (!path || !files_.count(path))
            return kFileNotFound;
        // Handles are never reused within the process. Each open gets its own entry and position,
        // even for the same path.
        int32_t h = nextHandle_++;
        handles_[h] = {path, 0};
        r.P1 = h;
        return 0;
    }
    // Made when missing; P2 0 empties the file, P2 1 keeps what it holds.
    case REQ_CREATE: {
        const char* path = reinterpret_cast<const char*>(r.P1);
        r.P1 = -1;
        if (!path)
            return kFileNotFound;
        // operator[] makes an empty file when the path is missing.
        std::string& bytes = files_[path];
        if (r.P2 == 0)
            bytes.clear();
        int32_t h = nextHandle_++;
        handles_[h] = {path, 0};
        r.P1 = h;
        return 0;
    }
    case REQ_SET_ATTR: {
        const char* path = reinterpret_cast<const char*>(r.P1);
        if (!path || !files_.count(path))
            return kFileNotFound;
        attributes_[path] = static_cast<uint32_t>(r.P2);
        return 0;
    }
    case REQ_ENGINE_VALUE:
        // Without SetEngineValue, successive calls answer 1, 2, 3 and so on.
        r.P1 = static_cast<intptr_t>(engineValue_);
        if (!fixedEngineValue_)
            ++engineValue_;
        return 0;
    case REQ_READ: {
        auto it = handles_.find(static_cast<int32_t>(r.P1));
        if (it == handles_.end() || r.P3 < 0)
            return kInvalidHandle;
        const std::string& bytes = files_[it->second.path];
        size_t pos = it->second.position;
        // n is the smaller of what remains and P3, and is 0 at or past the end. For example, a
        // 3000-byte file at position 2900 asked for 512 gives 100, which goes back in P3.
        size_t n = pos < bytes.size() ? std::min(bytes.size() - pos, static_cast<size_t>(r.P3)) : 0;
        if (n)
            std::memcpy(reinterpret_cast<void*>(r.P2), bytes.data() + pos, n);
        it->second.position = pos + n;
        r.P3 = static_cast<intptr_t>(n);
        return 0;
    }
    case REQ_WRITE: {
        auto it = handles_.find(static_cast<int32_t>(r.P1));
        if (it == handles_.end() || r.P3 < 0)
            return kInvalidHandle;
        std::string& bytes = files_[it->second.path];
        size_t pos = it->second.position;
        auto n = static_cast<size_t>(r.P3);
        if (n == 0) // a write of nothing cuts the file here
            bytes.resize(pos);
        // Writing beyond the end pads the gap with NULs. For example, 8 bytes at position 100 of a
        // 40-byte file leave it 108 bytes long.
        if (bytes.size() < pos + n)
            bytes.resize(pos + n, '\0');
        if (n)
            std::memcpy(bytes.data() + pos, reinterpret_cast<const void*>(r.P2), n);
        it->second.position = pos + n;
        return 0;
    }
    case REQ_BIOS_DISK:
        return BiosDisk(r);
    case REQ_SEEK_SET:
    case REQ_SEEK_CUR:
    case REQ_SEEK_END: {
        auto it = handles_.find(static_cast<int32_t>(r.P1));
        if (it == handles_.end())
            return kInvalidHandle;
        // The base is 0, the handle's position, or the file's current size, by seek code.
        int64_t base = r.Code == REQ_SEEK_SET ? 0
                       : r.Code == REQ_SEEK_CUR
                           ? static_cast<int64_t>(it->second.position)
                           : static_cast<int64_t>(files_[it->second.path].size());
        // P2 is taken as a signed 32-bit offset, so 0xFFFFFFFF moves back one byte.
        int64_t to = base + static_cast<int32_t>(r.P2);
        // A target before the start fails and leaves the position as it was. A target past the end
        // is accepted: later reads return 0 bytes and writes pad.
        if (to < 0) {
            r.P2 = -1;
            return 131;
        }
        it->second.position = static_cast<size_t>(to);
        r.P2 = static_cast<intptr_t>(to);
        return 0;
    }
    case REQ_FILE_SIZE: {
        auto it = handles_.find(static_cast<int32_t>(r.P1));
        if (it == handles_.end())
            return kInvalidHandle;
        r.P2 = static_cast<intptr_t>(files_[it->second.path].size());
        return 0;
    }
    case REQ_GET_FILE_TIME:
    case REQ_SET_FILE_TIME: {
        auto it = handles_.find(static_cast<int32_t>(r.P1));
        if (it == handles_.end())
            return kInvalidHandle;
        // The three pointers must all be given. The times_ entry is made zeroed on first use, so
        // reading unset times gives zeros.
        auto* areas = reinterpret_cast<uint64_t*>(r.P2);
        auto* accessed = reinterpret_cast<uint64_t*>(r.P3);
        auto* attributes = reinterpret_cast<uint64_t*>(r.P4);
        if (!areas || !accessed || !attributes)
            return kNoAccess;
        FileTimes& t = times_[it->second.path];
        if (r.Code == REQ_GET_FILE_TIME) {
            *areas = t.written;
            *accessed = t.accessed;
            *attributes = t.attributes;
        } else {
            t = {*areas, *accessed, *attributes};
        }
        return 0;
    }
    // The name the handle was opened with; one that does not fit 255 characters and the
    // NUL is refused rather than cut.
    case REQ_HANDLE_NAME: {
        auto it = handles_.find(static_cast<int32_t>(r.P1));
        if (it == handles_.end())
            return kInvalidHandle;
        if (r.P2 == 0)
            return kNoAccess;
        const std::string& name = it->second.path;
        if (name.size() >= kHandleNameSize)
            return kNameTooLong;
        // Copies the terminator too, size + 1 bytes, into the caller's buffer.
        std::memcpy(reinterpret_cast<char*>(r.P2), name.c_str(), name.size() + 1);
        return 0;
    }
    case REQ_CLOSE:
        // Closing an unknown or already closed handle fails with kInvalidHandle.
        return handles_.erase(static_cast<int32_t>(r.P1)) ? 0 : kInvalidHandle;
    case REQ_ALLOC: {
        size_t size = static_cast<size_t>(r.P1);
        // Rounds up to whole pages: 5000 gives 8192, and 0 still gets one page. blocks_ keeps the
        // requested size, not the rounded one.
        size_t whole = (size + kPage - 1) / kPage * kPage;
        void* p = std::aligned_alloc(kPage, whole ? whole : kPage);
        r.P1 = 0;
        if (!p)
            return kNotEnoughMemory;
        // Blocks are handed out zeroed over the whole allocation.
        std::memset(p, 0, whole ? whole : kPage);
        blocks_[p] = size;
        r.P1 = reinterpret_cast<intptr_t>(p);
        return 0;
    }
    case REQ_FREE: {
        // Only pointers from REQ_ALLOC are accepted; a second free of the same block fails.
        auto it = blocks_.find(reinterpret_cast<void*>(r.P1));
        if (it == blocks_.end())
            return kInvalidHandle;
        std::free(it->first);
        blocks_.erase(it);
        return 0;
    }
    case REQ_DISABLE_DRIVER:
        return 0;
    case REQ_READ_MEMORY: {
        if (!hasMemory_)
            return kNotSupported;
        int64_t address = r.P2;
        int64_t count = r.P3;
        // The span must stay below the end: address 0xFFFF0 with count 0x20 fails, while bytes
        // beyond memory_ but inside the range read as 0xFF.
        if (address < 0 || count < 0 || address + count > kRealModeEnd || !r.P1)
            return kInvalidAddress;
        auto* out = reinterpret_cast<uint8_t*>(r.P1);
        for (int64_t i = 0; i < count; ++i) {
            auto at = static_cast<size_t>(address + i);
            out[i] = at < memory_.size() ? memory_[at] : 0xFF; // an empty bus
        }
        return 0;
    }
    case REQ_REAL_INTERRUPT: {
        // Only interrupt 0x21 is answered. The list segment and offset go into fixed byte offsets
        // of the block at P2, low byte first.
        if (!hasMemory_ || r.P1 != 0x21 || !r.P2)
            return kNotSupported;
        auto* regs = reinterpret_cast<uint8_t*>(r.P2);
        regs[34] = static_cast<uint8_t>(listSegment_);
        regs[35] = static_cast<uint8_t>(listSegment_ >> 8);
        regs[16] = static_cast<uint8_t>(listOffset_);
        regs[17] = static_cast<uint8_t>(listOffset_ >> 8);
        return 0;
    }
    case REQ_SECTOR_IO: {
        // P3 of 0 reads the stored sector into P2's buffer; any other value overwrites it from the
        // buffer, 512 bytes either way.
        auto it = sectors_.find(static_cast<int32_t>(r.P1));
        if (it == sectors_.end())
            return kNotReady;
        if (r.P3 == 0)
            std::memcpy(reinterpret_cast<void*>(r.P2), it->second.data(), kSector);
        else
            std::memcpy(it->second.data(), reinterpret_cast<const void*>(r.P2), kSector);
        return 0;
    }
    default:
        return kInvalidFunction;
    }
}

ScanCall::ScanCall(uint32_t function) {
    // The block's string fields point into this object's own buffers, so what the dispatch writes
    // is read back through fileName, virusName and version.
    request.Marker = kBlockMarker;
    block.Function = function;
    block.FileName = fileName;
    block.Handle = 0;
    block.VirusName = virusName;
    block.Version = version;
    block.Marker = kBlockMarker;
}

void ScanCall::Run() {
    // Table paths are taken at Run, not at construction, so a test may change table1 to table3
    // after building the call.
    block.Table1Path = table1.data();
    block.Table2Path = table2.data();
    block.Table3Path = table3.data();
    // Every engine request made during the dispatch reaches FakeEngine::Handle, and through it the
    // shared instance.
    request.Handler = &FakeEngine::Handle;
    DispatchScanFunction(&request, &block);
}

} // namespace wd::engine::test
