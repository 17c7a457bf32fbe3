#pragma once
// An outside engine inside the test process: files and BIOS disks held in memory, blocks
// of memory handed out whole pages at a time, a log of every request, and requests that
// fail on purpose. Requests of 1000 and above go to the record's HostCallback, as the
// stand-in engine passes them. Tests, benchmarks and the fuzz target drive the library's routines with it.
#include "wd/engine/records.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wd::engine::test {

struct LoggedRequest {
    int32_t code = 0;
    intptr_t p[5] = {};      // as the request came in
    intptr_t result[5] = {}; // as the engine left them
    int32_t error = 0;
    std::string path; // the path of an open, which may be gone after the call
};

class FakeEngine {
public:
    static FakeEngine& Get();
    static intptr_t Handle(EngineRequest* request);

    ~FakeEngine() { Reset(); }
    // Closes and frees everything, forgets files, faults and the log.
    void Reset();
    void AddFile(const std::string& path, std::string bytes);
    void RemoveFile(const std::string& path);
    std::string File(const std::string& path) const; // empty when there is none
    // Conventional memory for requests 140 and 141: the bytes from linear address 0, and
    // where INT 21h function 52h says the list of lists is. Without it both fail.
    void SetMemory(std::vector<uint8_t> memory, uint16_t listSegment, uint16_t listOffset);
    // Sector 0 of a drive for request 142; a drive without one is not ready (error 21).
    void SetSector(int32_t drive, std::string sector);
    std::string Sector(int32_t drive) const;

    // A BIOS disk for request 143: 512-byte sectors, 18 a track, 2 heads.
    void AddDisk(uint8_t drive, std::string image);
    const std::string& Disk(uint8_t drive) { return disks_[drive]; }

    // The date, time and attributes that requests 41 and 52 read and write, as three
    // 64-bit values (last write, last access, attributes).
    struct FileTimes {
        uint64_t written = 0;
        uint64_t accessed = 0;
        uint64_t attributes = 0;
        bool operator==(const FileTimes&) const = default;
    };
    void SetTimes(const std::string& path, FileTimes times) { times_[path] = times; }
    FileTimes Times(const std::string& path) const;

    // Request 53 sets these; 0 for a file never set.
    uint32_t Attributes(const std::string& path) const;
    // Request 110 answers this value every time; without it a new value each call.
    void SetEngineValue(uint32_t value) {
        engineValue_ = value;
        fixedEngineValue_ = true;
    }

    // The k-th request of code from now on fails with error, without being carried out.
    void FailNth(int32_t code, int k, int32_t error = 31);
    // Drops the faults that have not struck yet.
    void ClearFaults() { faults_.clear(); }

    const std::vector<LoggedRequest>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    void KeepLog(bool keep) { keepLog_ = keep; }
    size_t LiveHandles() const { return handles_.size(); }
    size_t LiveBlocks() const { return blocks_.size(); }

private:
    struct OpenFile {
        std::string path;
        size_t position = 0;
    };
    struct Fault {
        int32_t code;
        int countdown;
        int32_t error;
    };
    int32_t Run(EngineRequest& r);
    intptr_t HostRequest(EngineRequest* request, LoggedRequest entry);

    int32_t BiosDisk(EngineRequest& r);

    std::map<std::string, std::string> files_;
    std::map<std::string, FileTimes> times_;
    std::map<std::string, uint32_t> attributes_;
    uint32_t engineValue_ = 1;
    bool fixedEngineValue_ = false;
    std::map<uint8_t, std::string> disks_;
    std::map<int32_t, OpenFile> handles_;
    std::map<void*, size_t> blocks_;
    std::vector<Fault> faults_;
    std::vector<uint8_t> memory_;
    bool hasMemory_ = false;
    uint16_t listSegment_ = 0;
    uint16_t listOffset_ = 0;
    std::map<int32_t, std::string> sectors_;
    std::vector<LoggedRequest> log_;
    bool keepLog_ = true;
    int32_t nextHandle_ = 5;
};

// A request record and scan block for one call, with the buffers a caller provides.
struct ScanCall {
    EngineRequest request{};
    ScanBlock block{};
    char fileName[256] = {};
    char virusName[256] = {};
    char version[9] = {};
    std::string table1 = "C:\\WD\\WDDRV1.OXN";
    std::string table2 = "C:\\WD\\WDDRV2.OXN";
    std::string table3 = "C:\\WD\\WDDRV3.OXN";

    explicit ScanCall(uint32_t function = SF_INIT);
    // The request's Handler is the fake engine's.
    void Run();
};

} // namespace wd::engine::test
