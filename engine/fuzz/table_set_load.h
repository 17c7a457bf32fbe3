#pragma once
// Loading a hostile table set, for the fuzz targets over them (the table loader's, the
// virus list's): a key made once per run, the signature file the publisher would write
// for the input's table files, so that the loader gets past the signature check and reads
// the tables themselves, and function 0 over them in a fresh library and engine.
#include "dispatch.h"
#include "fake_engine.h"
#include "library_state.h"
#include "table_set_input.h"
#include "tables.h"

#include "wd/tables/table_format.h"
#include "wd/tables/table_signature.h"

#include <algorithm>
#include <string>

namespace wd::engine::fuzz {

inline const tables::KeyPair& FuzzKey() {
    static const tables::KeyPair key = *tables::GenerateKeyPair();
    return key;
}

// Every module found walking table file 2 is signed, as the publisher's tool does.
inline std::string SignatureFor(const TableSetInput& in) {
    using tables::Bytes;
    tables::TableManifest m;
    m.files[0] = tables::Sha256Of(Bytes(in.table1));
    m.files[1] = tables::Sha256Of(Bytes(in.table2));
    m.files[2] = tables::Sha256Of(Bytes(in.table3));
    size_t offset = 0;
    while (offset + tables::kModuleHeadSize <= in.table2.size() && m.modules.size() < 64) {
        size_t length = tables::Load16(reinterpret_cast<const uint8_t*>(in.table2.data()) + offset);
        size_t end = std::min(in.table2.size(), offset + tables::kModuleHeadSize + length);
        m.modules.emplace_back(static_cast<uint32_t>(offset),
                               tables::Sha256Of(Bytes(in.table2.substr(offset, end - offset))));
        offset = end;
    }
    return tables::SignManifest(m, FuzzKey().privatePem).value_or("");
}

// Function 0 over the input's files (signed for them unless kRawSignature), with the
// macro and name tables' steps standing in as done under kLaterStepsDone; its status.
inline uint32_t LoadTableSetInput(const TableSetInput& in) {
    static constexpr LaterTableSteps kStandIns{[](ScanBlock*, TableSet&) { return 1; },
                                               [](TableSet&) { return 1; }};
    Library = LibraryState{};
    test::FakeEngine& engine = test::FakeEngine::Get();
    engine.Reset();
    engine.KeepLog(false);
    SetPublisherKey(FuzzKey().publicKey);
    SetLaterTableSteps(in.mode & kLaterStepsDone ? kStandIns : RealLaterTableSteps());
    test::ScanCall call(SF_INIT);
    engine.AddFile(call.table1, in.table1);
    engine.AddFile(call.table2, in.table2);
    engine.AddFile(call.table3, in.table3);
    engine.AddFile("C:\\WD\\WDDRV.SIG", in.mode & kRawSignature ? in.signature : SignatureFor(in));
    call.Run();
    return call.block.Status;
}

} // namespace wd::engine::fuzz
