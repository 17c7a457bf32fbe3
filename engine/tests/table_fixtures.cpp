/*
 * Builds table sets with the table compiler at run time, signs them with a key made in this
 * process and places them in the fake engine where a ScanCall looks for them. The usual path is
 * SmallSource, then BuildSet, then InstallSet or LoadForSearch; ResetEngineForTest installs the
 * same key's public half as the publisher key, so every set built here passes the signature check
 * unless damaged. DirectCall makes a call current for tests that drive library routines without
 * the dispatcher.
 */
#include "table_fixtures.h"

#include "dispatch.h"
#include "integrity_db.h"
#include "library_state.h"
#include "module_host.h"
#include "tables.h"

#include "wd/platform/drives.h"
#include "wd/tables/name_table_format.h"

#include <stdexcept>

namespace wd::engine::test {

// If making the pair throws, the static is not initialised and the next call tries again.
const tables::KeyPair& TestKey() {
    static const tables::KeyPair key = [] {
        auto k = tables::GenerateKeyPair();
        if (!k)
            throw std::runtime_error("cannot make a key pair");
        return *k;
    }();
    return key;
}

tables::TableSource SmallSource(size_t signatures) {
    tables::TableSource src;
    src.version = "19981214";
    src.format = 2;
    src.scanModule.code = {0x66, 0x31, 0xC0, 0xC3}; // xor ax, ax; ret
    for (size_t i = 0; i < signatures; ++i) {
        tables::SignatureSource s;
        s.name = "Test-" + std::to_string(i);
        // Keys 0x10+i, except that the last two share one.
        uint8_t key = static_cast<uint8_t>(0x10 + (i + 1 == signatures && i > 0 ? i - 1 : i));
        // The third byte differs for each i, so two patterns that share a key still differ.
        s.pattern = {key, 0xA0, static_cast<uint8_t>(0x30 + i), 0x44, 0x55};
        s.flags = 1;
        src.signatures.push_back(s);
    }
    return src;
}

tables::TableSetFiles BuildSet(const tables::TableSource& source, tables::BuildOptions options) {
    if (options.privateKeyPem.empty())
        options.privateKeyPem = TestKey().privatePem;
    auto built = tables::BuildTableSet(source, options);
    if (!built.files)
        throw std::runtime_error("cannot build the test set: " + built.error);
    return *built.files;
}

void InstallSet(const tables::TableSetFiles& files, const ScanCall& call) {
    FakeEngine& e = FakeEngine::Get();
    e.AddFile(call.table1, files.table1);
    e.AddFile(call.table2, files.table2);
    e.AddFile(call.table3, files.table3);
    // The signature, name and macro files sit in table file 1's folder; a file the set lacks is
    // removed so one from an earlier install does not linger.
    std::string folder = call.table1.substr(0, platform::NameStart(call.table1));
    const std::pair<const char*, const std::optional<std::string>*> more[] = {
        {tables::kSignatureFileName, &files.signature},
        {tables::kNameTable1Name, &files.names1},
        {tables::kNameTable2Name, &files.names2},
        {tables::kMacroTableName, &files.macros}};
    for (const auto& [name, bytes] : more) {
        if (*bytes)
            e.AddFile(folder + name, **bytes);
        else
            e.RemoveFile(folder + name);
    }
}

void ResetEngineForTest() {
    ResetModuleHost();
    Library = LibraryState{};
    Integrity.Image.Forget();
    Integrity = IntegrityState{};
    FakeEngine::Get().Reset();
    // Sets built with TestKey verify only because this key is installed after the reset.
    SetPublisherKey(TestKey().publicKey);
    SetLaterTableSteps(RealLaterTableSteps());
}

DirectCall::DirectCall(ScanCall& call) {
    // The block points into the call's own strings, so those strings must stay unchanged while the
    // call is current.
    call.block.Table1Path = call.table1.data();
    call.block.Table2Path = call.table2.data();
    call.block.Table3Path = call.table3.data();
    call.request.Handler = &FakeEngine::Handle;
    Library.CurrentRequest = &call.request;
    Library.CurrentBlock = &call.block;
}

DirectCall::~DirectCall() {
    Library.CurrentRequest = nullptr;
    Library.CurrentBlock = nullptr;
}

uint32_t LoadForSearch(const tables::TableSetFiles& files) {
    InstallSet(files);
    // Both later steps answer 1 so the load succeeds without the macro and name tables; the real
    // steps are put back before returning.
    SetLaterTableSteps({[](ScanBlock*, TableSet&) { return 1; }, [](TableSet&) { return 1; }});
    ScanCall call(SF_INIT);
    call.Run();
    SetLaterTableSteps(RealLaterTableSteps());
    return call.block.Status;
}

} // namespace wd::engine::test
