// Writes the seeds of the integrity database's fuzz target: databases that passes of the
// check wrote over a small folder, in plain, with the folder's files as they were, as a
// virus in front changes them, and otherwise changed, each with the answers that lead
// into the check's branches.
//   integrity_fuzz_seeds OUTDIR
#include "binding.h"
#include "fake_engine.h"
#include "integrity_db_input.h"
#include "integrity_fixture.h"
#include "library_state.h"
#include "table_fixtures.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace wd::engine;
using namespace wd::engine::test;
namespace fuzz = wd::engine::fuzz;
namespace answer = integrity::answer;

namespace {

const char* const kNames[] = {"A.EXE", "B.BIN", "C.TXT", "D.DOC"};

// Host callback that answers every request and returns 1 for every code: decisions get kAccept,
// the tables value gets 7 (the same value as base.tablesValue in main), and a scan-handle request
// gets P2 set to 0.
intptr_t Accept(EngineRequest* r) {
    if (r->Code == HOST_DECISION)
        r->P1 = answer::kAccept;
    if (r->Code == HOST_TABLES_VALUE)
        r->P1 = 7;
    if (r->Code == HOST_SCAN_HANDLE)
        r->P2 = 0;
    return 1;
}

// Runs one integrity call on C:\F\name against WDPIC.DB; block holds pointers into path and db, so
// both strings must outlive CallPicEngine.
void Call(uint32_t mode, const std::string& name) {
    EngineRequest request{};
    request.HostCallback = &Accept;
    IntegrityBlock block{};
    std::string path = "C:\\F\\" + name, db = "WDPIC.DB";
    block.Mode = mode;
    block.Path = path.data();
    block.DbName = db.data();
    CallPicEngine(&request, &block);
}

// A database file back to plain: the header's and each record's bytes unscrambled.
void Decode(const std::string& file, fuzz::IntegrityDbInput& in) {
    using namespace integrity;
    in.header = file.substr(0, kHeaderSize);
    auto* h = reinterpret_cast<uint8_t*>(in.header.data());
    const uint32_t seed = wd::tables::Load32(h + kHeaderSeedOffset);
    DbScramble(h + kHeaderScrambledFrom, kHeaderSize - kHeaderScrambledFrom, kHeaderKey, 0, seed);
    uint32_t number = 0;
    // Each record is unscrambled with its 1-based number and the header's seed; up to
    // kMaxRecordSize bytes are taken, then cut to the RecordSize read from the unscrambled bytes,
    // so the next record starts right after it; the walk stops once fewer than kRecordFixedSize
    // bytes remain.
    for (size_t at = kHeaderSize; at + kRecordFixedSize <= file.size();) {
        std::string record = file.substr(at, kMaxRecordSize);
        DbScramble(reinterpret_cast<uint8_t*>(record.data()), record.size(), kRecordKey, ++number,
                   seed);
        record.resize(RecordSize(reinterpret_cast<const uint8_t*>(record.data())));
        in.records += record;
        at += record.size();
    }
}

// XORs the first 32 bytes with 0x5A and appends 1000 more program bytes, so both the start and the
// length differ from the clean file.
std::string Infected(std::string bytes) {
    for (size_t i = 0; i < 32 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    return bytes + ProgramBytes(1000, 99);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: integrity_fuzz_seeds OUTDIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // The engine is reset and its entry set before the files are added, since every Call goes
    // through FakeEngine::Handle.
    ResetEngineForTest();
    Library.EngineEntry = &FakeEngine::Handle;
    FakeEngine& engine = FakeEngine::Get();
    const std::vector<std::string> files = {ProgramBytes(5000, 1, true), ProgramBytes(6000, 2),
                                            "short", "\xD0\xCF" + ProgramBytes(3000, 4).substr(2)};
    for (size_t i = 0; i < files.size(); ++i)
        engine.AddFile(std::string("C:\\F\\") + kNames[i], files[i]);
    // Load, a check of each of the four files, then write-back, which leaves the database at
    // C:\F\WDPIC.DB for Decode.
    Call(integrity::kLoad, "A.EXE");
    for (const char* name : kNames)
        Call(integrity::kCheck, name);
    Call(integrity::kWriteBack, "A.EXE");

    fuzz::IntegrityDbInput base;
    base.tablesValue = 7;
    Decode(engine.File("C:\\F\\WDPIC.DB"), base);
    base.files = files;

    int n = 0;
    auto write = [&](fuzz::IntegrityDbInput in) {
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary)
            << fuzz::WriteIntegrityDbInput(in);
    };
    write(base);
    fuzz::IntegrityDbInput in = base;
    in.answer = answer::kRestore;
    in.files[0] = Infected(files[0]);
    in.files[1] = Infected(files[1]);
    write(in);
    // A further seed in which byte 100 of the infected A.EXE differs by one bit.
    in.files[0][100] = static_cast<char>(in.files[0][100] ^ 1);
    write(in);
    in = base;
    in.answer = answer::kReport;
    // Report answer over B.BIN with one bit flipped at byte 100 and C.TXT grown by 5 bytes.
    in.files[1][100] = static_cast<char>(in.files[1][100] ^ 1);
    in.files[2] += "grown";
    write(in);
    in = base;
    // A tables value of 8, which differs from the 7 the database was written under.
    in.tablesValue = 8;
    in.mode = fuzz::kScanFindsVirus;
    write(in);
    in.mode = fuzz::kScanFails | fuzz::kNoAnswer;
    // B.BIN is cut from 6000 to 3000 bytes.
    in.files[1].resize(3000);
    write(in);
    in = base;
    // Header kept with no records behind it.
    in.records.clear();
    in.answer = answer::kReportNew;
    write(in);
    return 0;
}
