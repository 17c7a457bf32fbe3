/*
 * Keeps the engine's bookkeeping: handle numbers, page-sized memory blocks, the bounded request
 * log, closed-file identities, the fault queue and the one shared state. State creates that object
 * on first use and ReleaseState ends it. Reset empties every table and drops the memory image and
 * drive map so their settings are read again. The tables do not close descriptors or unmap pages
 * on their own, so Reset does both first.
 */
#include "engine_state.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "disk_requests.h"
#include "memory_requests.h"

namespace wd::outside::qrm {

int32_t HandleTable::Add(OpenFile file) {
    if (files_.size() >= kMaxOpenFiles)
        return 0;
    // Step past values in use and past 0 and -1 when the counter wraps.
    auto step = [](int32_t h) { return static_cast<int32_t>(static_cast<uint32_t>(h) + 1); };
    // Stepping through uint32_t wraps 0x7FFFFFFF to -2147483648 without signed overflow; the loop
    // ends because fewer than 4096 of the 2^32 values are in use.
    while (next_ == 0 || next_ == -1 || files_.count(next_))
        next_ = step(next_);
    int32_t handle = next_;
    // Advancing past the handle just issued keeps a closed handle's value from coming back at
    // once.
    next_ = step(next_);
    files_.emplace(handle, std::move(file));
    return handle;
}

OpenFile* HandleTable::Find(int32_t handle) {
    auto it = files_.find(handle);
    return it == files_.end() ? nullptr : &it->second;
}

bool HandleTable::Remove(int32_t handle, OpenFile* removed) {
    auto it = files_.find(handle);
    if (it == files_.end())
        return false;
    *removed = std::move(it->second);
    files_.erase(it);
    return true;
}

std::vector<int32_t> HandleTable::All() const {
    std::vector<int32_t> all;
    for (const auto& [handle, file] : files_)
        all.push_back(handle);
    return all;
}

void* BlockTable::Allocate(size_t size) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, at least one: with 4096-byte pages, 5000 bytes map 8192 and 0
    // bytes map 4096.
    size_t length = std::max<size_t>(page, (size + page - 1) / page * page);
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    blocks_.emplace(block, length);
    return block;
}

bool BlockTable::Free(void* block) {
    auto it = blocks_.find(block);
    // A pointer not from Allocate, or one already freed, returns false and never reaches munmap.
    if (it == blocks_.end())
        return false;
    munmap(it->first, it->second);
    blocks_.erase(it);
    return true;
}

void BlockTable::FreeAll() {
    for (const auto& [block, length] : blocks_)
        munmap(block, length);
    blocks_.clear();
}

void RequestLog::Add(const QrmLogEntry& entry) {
    if (entries_.size() == QRM_LOG_CAPACITY)
        entries_.pop_front();
    entries_.push_back(entry);
    ++total_;
}

bool RequestLog::Get(size_t index, QrmLogEntry* out) const {
    if (index >= entries_.size() || out == nullptr)
        return false;
    *out = entries_[index];
    return true;
}

void RequestLog::Clear() {
    entries_.clear();
    total_ = 0;
}

void ClosedFiles::Remember(const std::string& hostPath, dev_t dev, ino_t ino) {
    auto [it, added] = byPath_.insert_or_assign(hostPath, Identity{dev, ino});
    // A path seen again only takes the new identity and keeps its old place in order_, so eviction
    // follows when a path was first remembered.
    if (!added)
        return;
    order_.push_back(hostPath);
    // Only the most recent closes matter: a repair reopens the file it just closed.
    if (order_.size() > kRememberedFiles) {
        byPath_.erase(order_.front());
        order_.pop_front();
    }
}

bool ClosedFiles::Matches(const std::string& hostPath, dev_t dev, ino_t ino) const {
    auto it = byPath_.find(hostPath);
    return it == byPath_.end() || (it->second.dev == dev && it->second.ino == ino);
}

bool ClosedFiles::Closed(const std::string& hostPath, dev_t dev, ino_t ino) const {
    auto it = byPath_.find(hostPath);
    return it != byPath_.end() && it->second.dev == dev && it->second.ino == ino;
}

void ClosedFiles::Clear() {
    byPath_.clear();
    order_.clear();
}

int32_t EngineState::TakeFault(int32_t code, int32_t* shortCount) {
    *shortCount = -1;
    int32_t error = 0;
    bool taken = false;
    for (auto it = faults.begin(); it != faults.end();) {
        if (it->code != code) {
            ++it;
            continue;
        }
        // The decrement runs for every matching fault, even after one is taken, so a fault that
        // reaches 0 behind the taken one fails the next request instead. With remaining 1 and 3,
        // the first is taken now and the other reaches 0 on the third request.
        if (--it->remaining > 0 || taken) {
            ++it;
            continue;
        }
        taken = true;
        error = it->error;
        if (error == 0)
            *shortCount = it->shortCount;
        it = faults.erase(it);
    }
    return error;
}

void EngineState::Reset() {
    // All returns a copy of the handles, so removing them one by one does not disturb this loop.
    for (int32_t handle : handles.All()) {
        OpenFile file;
        handles.Remove(handle, &file);
        close(file.fd);
    }
    blocks.FreeAll();
    log.Clear();
    faults.clear();
    closed.Clear();
    ResetMemoryImage();
    ResetDriveMap();
}

namespace {
EngineState* TheState = nullptr;
} // namespace

EngineState& State() {
    // Made on first call and kept on the heap, so ReleaseState decides when it ends and a later
    // call starts afresh.
    if (TheState == nullptr)
        TheState = new EngineState;
    return *TheState;
}

void ReleaseState() {
    if (TheState == nullptr)
        return;
    TheState->Reset();
    delete TheState;
    TheState = nullptr;
}

} // namespace wd::outside::qrm
