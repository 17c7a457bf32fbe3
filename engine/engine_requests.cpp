/*
 * Turns every file, memory and sector operation into one request on the library's current record.
 * SendRequest writes the code and five parameters, clears Error, calls the record's handler and
 * judges success by Error alone, and RequestResult reads answers back from P1..P3. Each wrapper
 * maps a refusal to -1, null or 0. EngineMemory gives its block back through the same record, so
 * it can free only while a record is current.
 */
#include "engine_requests.h"

#include "library_state.h"

#include <utility>

namespace wd::engine {

bool SendRequest(int32_t code, intptr_t p1, intptr_t p2, intptr_t p3, intptr_t p4, intptr_t p5) {
    EngineRequest* r = Library.CurrentRequest;
    if (!r || !r->Handler)
        return false;
    r->Code = code;
    // Success is read only as the handler leaving Error at 0, so a value left from an earlier
    // request must not count.
    r->Error = 0;
    r->P1 = p1;
    r->P2 = p2;
    r->P3 = p3;
    r->P4 = p4;
    r->P5 = p5;
    r->Handler(r);
    return r->Error == 0;
}

int32_t RequestResult(int which) {
    const EngineRequest* r = Library.CurrentRequest;
    if (!r)
        return -1;
    // Any which other than 1 or 2 reads P3. The value is cut to 32 bits, so a pointer answer is
    // read from P1 directly, as EngineAlloc does.
    intptr_t v = which == 1 ? r->P1 : which == 2 ? r->P2 : r->P3;
    return static_cast<int32_t>(v);
}

int32_t EngineOpen(const char* path, int32_t code) {
    if (!SendRequest(code == 0 ? REQ_OPEN : code, reinterpret_cast<intptr_t>(path), 1))
        return -1;
    return RequestResult(1);
}

int32_t EngineRead(int32_t handle, void* buffer, int32_t count) {
    if (!SendRequest(REQ_READ, handle, reinterpret_cast<intptr_t>(buffer), count))
        return -1;
    return RequestResult(3);
}

int32_t EngineWrite(int32_t handle, const void* buffer, int32_t count) {
    if (!SendRequest(REQ_WRITE, handle, reinterpret_cast<intptr_t>(buffer), count))
        return -1;
    return RequestResult(3);
}

int EngineClose(int32_t handle) {
    return SendRequest(REQ_CLOSE, handle) ? 1 : 0;
}

int32_t EngineSeek(int32_t handle, int32_t offset, int origin) {
    int32_t code = origin == 1 ? REQ_SEEK_CUR : origin == 2 ? REQ_SEEK_END : REQ_SEEK_SET;
    if (!SendRequest(code, handle, offset))
        return -1;
    return RequestResult(2);
}

int32_t EngineFileSize(int32_t handle) {
    if (!SendRequest(REQ_FILE_SIZE, handle))
        return -1;
    return RequestResult(2);
}

void* EngineAlloc(uint32_t size) {
    if (!SendRequest(REQ_ALLOC, static_cast<intptr_t>(size)))
        return nullptr;
    return reinterpret_cast<void*>(Library.CurrentRequest->P1);
}

int EngineFree(void* pointer) {
    return SendRequest(REQ_FREE, reinterpret_cast<intptr_t>(pointer)) ? 1 : 0;
}

int EngineSectorIo(int32_t drive, void* buffer, int write) {
    // Only the low 16 bits of the drive are sent: 0x10080 goes out as 0x0080.
    return SendRequest(REQ_SECTOR_IO, drive & 0xFFFF, reinterpret_cast<intptr_t>(buffer), write)
               ? 1
               : 0;
}

EngineMemory::~EngineMemory() {
    // Outside a call there is no record, so the block is dropped rather than given back.
    if (held() && Library.CurrentRequest)
        Free();
}

EngineMemory::EngineMemory(EngineMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

EngineMemory& EngineMemory::operator=(EngineMemory&& other) noexcept {
    if (this != &other) {
        if (held() && Library.CurrentRequest)
            Free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool EngineMemory::Allocate(uint32_t size) {
    // A block already held is given back first; if the engine refuses, the old block stays held
    // and nothing new is asked for.
    if (held() && !Free())
        return false;
    if (!SendRequest(REQ_ALLOC, static_cast<intptr_t>(size)))
        return false;
    auto* p = reinterpret_cast<uint8_t*>(Library.CurrentRequest->P1);
    // A null answer counts as success only for a 0-byte request, which then holds nothing.
    if (!p && size > 0)
        return false;
    data_ = p;
    size_ = size;
    return true;
}

bool EngineMemory::Free() {
    if (!held())
        return true;
    if (!SendRequest(REQ_FREE, reinterpret_cast<intptr_t>(data_)))
        return false;
    Forget();
    return true;
}

void EngineMemory::Forget() {
    data_ = nullptr;
    size_ = 0;
}

} // namespace wd::engine
