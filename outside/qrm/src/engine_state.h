#pragma once
// Everything the stand-in engine keeps between requests: open files, memory blocks,
// the request log with its planned faults, and the identities of files it closed.
// One instance, guarded by one lock; every request runs under it.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "wd/outside/qrm_test.h"

namespace wd::outside::qrm {

// Bounds of the stand-in, in one place.
inline constexpr int64_t kMaxFileSize = 0x7FFFFFFF;          // 2 GiB - 1: positions are 32-bit
inline constexpr size_t kMaxOpenFiles = 4096;                // handles open at once
inline constexpr intptr_t kMaxBlockSize = 256 * 1024 * 1024; // one request 100
inline constexpr size_t kRememberedFiles = 1024;             // closed files kept for reopening
inline constexpr size_t kHandleNameSize = 256;               // request 43's buffer
inline constexpr size_t kReadAheadSize = 16 * 1024;          // bytes read ahead per handle

// Bytes read ahead of the caller, so that a run of small reads costs one system call.
// They are dropped once the caller has taken them all or moved away from them.
struct ReadAhead {
    std::vector<char> bytes;
    int64_t start = 0;    // file offset of bytes[0]
    int64_t length = 0;   // bytes held; 0 empty
    int64_t fileSize = 0; // the file's size when the bytes were read
};

// Reads and writes go to the caller's position with pread and pwrite, so the
// descriptor's own offset is never used and a seek costs no system call.
struct OpenFile {
    int fd = -1;
    std::string name;     // the path as the caller gave it (request 43 answers it)
    std::string hostPath; // where it lives on this machine
    bool writable = false;
    int64_t position = 0; // the caller's
    dev_t dev = 0;        // the identity the open found, remembered at the close
    ino_t ino = 0;
    int64_t openSize = 0;  // the size the open's stat gave
    uint64_t openedAt = 0; // the engine's request count when the open ran
    int64_t lastSize = -1; // the size the last stat gave; -1 once files may have changed
    ReadAhead ahead;
};

// Engine handles: 32-bit values that are never 0 or -1, so that a caller that takes
// 0 or -1 for "no handle" never meets a real one.
class HandleTable {
public:
    int32_t Add(OpenFile file); // 0 when the table is full
    OpenFile* Find(int32_t handle);
    bool Remove(int32_t handle, OpenFile* removed);
    size_t Count() const { return files_.size(); }
    std::vector<int32_t> All() const;

private:
    std::map<int32_t, OpenFile> files_;
    int32_t next_ = 0x100;
};

// Engine memory: whole pages from mmap, so that a block can be mapped elsewhere (a
// code sandbox) without copying.
class BlockTable {
public:
    void* Allocate(size_t size); // null when the system has no memory left
    bool Free(void* block);
    size_t Count() const { return blocks_.size(); }
    void FreeAll();

private:
    std::unordered_map<void*, size_t> blocks_; // block -> mapped length
};

struct PlannedFault {
    int32_t code;
    int32_t remaining; // requests of that code still to pass before this one
    int32_t error;     // 0 for a short read
    int32_t shortCount;
};

class RequestLog {
public:
    void Add(const QrmLogEntry& entry);
    size_t Count() const { return entries_.size(); }
    size_t Total() const { return total_; }
    bool Get(size_t index, QrmLogEntry* out) const;
    void Clear();

private:
    std::deque<QrmLogEntry> entries_;
    size_t total_ = 0;
};

// Identities (device, inode) of files that were closed, by host path, so that a
// reopen for writing can tell whether the path still names the same file.
class ClosedFiles {
public:
    void Remember(const std::string& hostPath, dev_t dev, ino_t ino);
    // True when the path is unknown or still has this identity.
    bool Matches(const std::string& hostPath, dev_t dev, ino_t ino) const;
    // True only when a file of this identity was closed under the path.
    bool Closed(const std::string& hostPath, dev_t dev, ino_t ino) const;
    void Clear();

private:
    struct Identity {
        dev_t dev;
        ino_t ino;
    };
    std::unordered_map<std::string, Identity> byPath_;
    std::deque<std::string> order_;
};

struct EngineState {
    std::mutex lock;
    HandleTable handles;
    BlockTable blocks;
    RequestLog log;
    std::vector<PlannedFault> faults;
    ClosedFiles closed;
    uint32_t lastEngineValue = 0;
    uint64_t requests = 0; // every request served, never reset

    // Takes the fault planned for this request, if any: the error to fail it with, or
    // 0 (with *shortCount set when a read is to come back short, else -1).
    int32_t TakeFault(int32_t code, int32_t* shortCount);
    void Reset();
};

EngineState& State();

// Closes every file, unmaps every block and forgets the state; the next request starts
// afresh. Runs when the host frees the library, so nothing of it outlives the unload.
void ReleaseState();

} // namespace wd::outside::qrm
