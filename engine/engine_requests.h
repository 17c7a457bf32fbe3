#pragma once
// Requests to the outside scanning engine. Every file, memory and device operation of the
// library is one: the wrappers fill the current request record, call its handler and
// look only at Error.
#include "wd/engine/records.h"

#include <cstddef>
#include <cstdint>

namespace wd::engine {

// Fills the current record (every parameter, unused ones 0) and calls the engine.
// True when the engine left Error at 0. Without a current record or handler: false.
bool SendRequest(int32_t code, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0, intptr_t p4 = 0,
                 intptr_t p5 = 0);
// P1..P3 of the current record as 32-bit values after a request.
int32_t RequestResult(int which);

int32_t EngineOpen(const char* path, int32_t code);              // handle, or -1
int32_t EngineRead(int32_t handle, void* buffer, int32_t count); // bytes read, or -1
int32_t EngineWrite(int32_t handle, const void* buffer, int32_t count);
int EngineClose(int32_t handle);                                // 1 or 0
int32_t EngineSeek(int32_t handle, int32_t offset, int origin); // new position, or -1
int32_t EngineFileSize(int32_t handle);                         // size, or -1
void* EngineAlloc(uint32_t size);                               // null on failure
int EngineFree(void* pointer);                                  // 1 or 0
int EngineSectorIo(int32_t drive, void* buffer, int write);     // 1 or 0

// A block of engine memory that is given back (request 101) when it goes out of scope
// during a call. Outside a call there is no record to send the request with: the block
// is then dropped, and the engine takes its memory back when it is unloaded.
class EngineMemory {
public:
    EngineMemory() = default;
    ~EngineMemory();
    EngineMemory(EngineMemory&& other) noexcept;
    EngineMemory& operator=(EngineMemory&& other) noexcept;
    EngineMemory(const EngineMemory&) = delete;
    EngineMemory& operator=(const EngineMemory&) = delete;

    // Request 100. False when the engine refuses (or answers null for a non-empty block).
    bool Allocate(uint32_t size);
    // Request 101. False when the engine refuses; the block is then still held.
    bool Free();
    void Forget();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; } // what was asked for
    // A block of 0 bytes may come back null: nothing is then held or given back.
    bool held() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace wd::engine
