/*
 * Drives the integrity code through CallPicEngine against the fake engine. Each call fills an
 * IntegrityBlock with a mode, a path in the folder and a database name, and returns the block's
 * result. The engine's host requests come back through the static Host, which finds its folder in
 * the file-level Current pointer; so only one folder can be live at a time, and it installs itself
 * and resets the engine on construction and again on destruction. Trace and Questions read the
 * fake engine's request log since the last clear, and ProgramBytes makes repeatable file contents.
 */
#include "integrity_fixture.h"

#include "binding.h"
#include "library_state.h"
#include "table_fixtures.h"

namespace wd::engine::test {
namespace {

// Host is a plain function with no context argument, so the folder that answers it is kept here.
IntegrityFolder* Current = nullptr;

} // namespace

IntegrityFolder::IntegrityFolder() {
    ResetEngineForTest();
    Library.EngineEntry = &FakeEngine::Handle;
    request_.HostCallback = &IntegrityFolder::Host;
    Current = this;
}

// Current is cleared before the reset, so no host request after this point reaches a destroyed
// folder.
IntegrityFolder::~IntegrityFolder() {
    Current = nullptr;
    ResetEngineForTest();
}

// When a hook is set, it receives every request and the built-in answers are skipped. Every
// request returns 1.
intptr_t IntegrityFolder::Host(EngineRequest* r) {
    IntegrityFolder& f = *Current;
    if (f.hook) {
        f.hook(*r);
        return 1;
    }
    switch (r->Code) {
    case HOST_DECISION:
        r->P1 = f.answer;
        break;
    case HOST_TABLES_VALUE:
        r->P1 = f.tablesValue;
        break;
    case HOST_SCAN_HANDLE:
        r->P2 = f.found;
        r->Error = f.scanError;
        break;
    default:
        break;
    }
    return 1;
}

uint32_t IntegrityFolder::Call(uint32_t mode, const std::string& path, const std::string& dbName) {
    // The strings are kept as members so the raw Path and DbName pointers in the block stay valid
    // for the whole call.
    path_ = path;
    dbName_ = dbName;
    block_ = IntegrityBlock{};
    block_.Mode = mode;
    block_.Path = path_.data();
    block_.DbName = dbName_.data();
    // Result starts at 0xFF, so a call that never sets it shows up as 0xFF and not as a valid
    // result.
    block_.Result = 0xFF;
    CallPicEngine(&request_, &block_);
    return block_.Result;
}

uint32_t IntegrityFolder::Load(const std::string& dbName) {
    return Call(integrity::kLoad, PathOf("ANY.FIL"), dbName);
}

uint32_t IntegrityFolder::Check(const std::string& name, const std::string& dbName) {
    return Call(integrity::kCheck, PathOf(name), dbName);
}

uint32_t IntegrityFolder::WriteBack() {
    return Call(integrity::kWriteBack, PathOf("ANY.FIL"), kDbName);
}

// The load and write-back results are ignored; only the per-file check results are returned.
std::vector<uint32_t> IntegrityFolder::Pass(const std::vector<std::string>& names) {
    std::vector<uint32_t> results;
    Load();
    for (const std::string& name : names)
        results.push_back(Check(name));
    WriteBack();
    return results;
}

std::vector<int32_t> IntegrityFolder::Trace() const {
    std::vector<int32_t> codes;
    for (const LoggedRequest& r : FakeEngine::Get().Log())
        codes.push_back(r.code);
    return codes;
}

std::vector<intptr_t> IntegrityFolder::Questions() const {
    std::vector<intptr_t> kinds;
    for (const LoggedRequest& r : FakeEngine::Get().Log())
        if (r.code == HOST_DECISION)
            kinds.push_back(r.p[0]);
    return kinds;
}

std::string ProgramBytes(size_t size, uint32_t seed, bool mz) {
    std::string bytes(size, '\0');
    // A linear congruential sequence seeded from seed. Each byte is bits 16 to 23 of the state, so
    // different seeds give different, repeatable contents.
    uint32_t x = seed * 2654435761u + 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345;
        c = static_cast<char>(x >> 16);
    }
    if (mz && size >= 2) {
        bytes[0] = 'M';
        bytes[1] = 'Z';
    }
    return bytes;
}

} // namespace wd::engine::test
