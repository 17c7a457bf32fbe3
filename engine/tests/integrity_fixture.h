#pragma once
// One folder of files in the fake engine, checked through CALLPICENGINE's body with a host
// whose answers the test sets.
#include "fake_engine.h"
#include "wd/engine/records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wd::engine::test {

class IntegrityFolder {
public:
    static constexpr char kFolder[] = "C:\\DATA\\";
    static constexpr char kDbName[] = "WDPIC.DB";

    IntegrityFolder();
    ~IntegrityFolder();

    static std::string PathOf(const std::string& name) { return kFolder + name; }
    std::string DbPath() const { return PathOf(kDbName); }
    std::string Db() const { return FakeEngine::Get().File(DbPath()); }
    void Put(const std::string& name, std::string bytes) {
        FakeEngine::Get().AddFile(PathOf(name), std::move(bytes));
    }
    std::string Get(const std::string& name) const { return FakeEngine::Get().File(PathOf(name)); }

    // One call of each mode; the block's result. Path and name as the host gives them.
    uint32_t Load(const std::string& dbName = kDbName);
    uint32_t Check(const std::string& name, const std::string& dbName = kDbName);
    uint32_t WriteBack();
    uint32_t LoadFrom(const std::string& path, const std::string& dbName) {
        return Call(integrity::kLoad, path, dbName);
    }
    uint32_t Call(uint32_t mode, const std::string& path, const std::string& dbName);
    // Load, check each file, write back: the results of the checks.
    std::vector<uint32_t> Pass(const std::vector<std::string>& names);

    uint32_t Kind() const { return block_.Kind; }
    // Request codes since the last ClearTrace, and the P1 of each request 9000.
    std::vector<int32_t> Trace() const;
    std::vector<intptr_t> Questions() const;
    void ClearTrace() { FakeEngine::Get().ClearLog(); }

    // The host: the answer to request 9000, the tables value of 1012, and the scan of 1010
    // (P2 found, Error). A test may take any request over with `hook`.
    intptr_t answer = 0;
    uint16_t tablesValue = 7;
    intptr_t found = 0;
    int32_t scanError = 0;
    std::function<void(EngineRequest&)> hook;

private:
    static intptr_t Host(EngineRequest* request);

    EngineRequest request_{};
    IntegrityBlock block_{};
    std::string path_;
    std::string dbName_;
};

// Bytes of a program: deterministic, different for each seed; MZ in front when asked.
std::string ProgramBytes(size_t size, uint32_t seed, bool mz = false);

} // namespace wd::engine::test
