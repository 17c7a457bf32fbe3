// The integrity database and check over databases of any content, which the target
// checksums and scrambles from the fuzzer's plain bytes so that the loader gets past its
// checksums, and over the files their records name, with the host's answers, tables value
// and scan verdict from the input. No read may leave its buffer and nothing may stay
// held; whatever the loader kept is written back as a database that loads again whole,
// the records no check touched byte for byte; a restore the check believed left the file
// as its record says.
#include "binding.h"
#include "fake_engine.h"
#include "fuzz_check.h"
#include "integrity_db.h"
#include "integrity_db_input.h"
#include "library_state.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace wd::engine;
using namespace wd::engine::test;
namespace fuzz = wd::engine::fuzz;
namespace tables = wd::tables;

namespace {

constexpr char kFolder[] = "C:\\F\\";
constexpr char kDb[] = "C:\\F\\WDPIC.DB";

struct Host {
    const fuzz::IntegrityDbInput* in = nullptr;
    bool restoreAnswered = false;
} TheHost;

intptr_t HostCallback(EngineRequest* r) {
    const fuzz::IntegrityDbInput& in = *TheHost.in;
    switch (r->Code) {
    case HOST_DECISION:
        if (in.mode & fuzz::kNoAnswer) {
            r->Error = 1;
            break;
        }
        if (r->P1 == integrity::kind::kRestorable && (in.answer & integrity::answer::kRestore))
            TheHost.restoreAnswered = true;
        r->P1 = in.answer;
        break;
    case HOST_TABLES_VALUE:
        r->P1 = in.tablesValue;
        break;
    case HOST_SCAN_HANDLE:
        r->P2 = (in.mode & fuzz::kScanFindsVirus) ? 1 : 0;
        r->Error = (in.mode & fuzz::kScanFails) ? 5 : 0;
        break;
    default:
        break;
    }
    return 1;
}

uint32_t Call(uint32_t mode, const std::string& path) {
    EngineRequest request{};
    request.HostCallback = &HostCallback;
    IntegrityBlock block{};
    std::string p = path, db = "WDPIC.DB";
    block.Mode = mode;
    block.Path = p.data();
    block.DbName = db.data();
    CallPicEngine(&request, &block);
    return block.Result;
}

// The image's records, each its 68 + NameLength bytes.
std::vector<std::string> ImageRecords() {
    std::vector<std::string> records;
    const uint8_t* base = Integrity.DbBase();
    for (size_t at = 0; base && at + integrity::kRecordFixedSize <= Integrity.DbEnd;) {
        size_t size = RecordSize(base + at);
        if (at + size > Integrity.DbEnd)
            break;
        records.emplace_back(reinterpret_cast<const char*>(base + at), size);
        at += size;
    }
    return records;
}

std::string NameOf(const std::string& record) {
    return record.substr(integrity::kRecordFixedSize);
}

bool Loaded(uint32_t result) {
    return result == integrity::result::kDone || result == integrity::result::kFull;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::IntegrityDbInput in;
    if (!fuzz::ParseIntegrityDbInput(data, size, in))
        return 0;
    TheHost = Host{&in};
    FakeEngine& engine = FakeEngine::Get();
    engine.Reset();
    engine.KeepLog(false);
    Library.EngineEntry = &FakeEngine::Handle;
    engine.AddFile(kDb, fuzz::EncodeDatabase(in));

    // The n-th file is named as the n-th whole record, so that the checks find records.
    std::vector<std::string> names;
    for (const std::string& record : fuzz::PlainRecords(in.records)) {
        if (names.size() == in.files.size())
            break;
        auto* r = reinterpret_cast<const uint8_t*>(record.data());
        if (record.size() >= integrity::kRecordFixedSize && RecordSize(r) == record.size())
            names.push_back(NameOf(record));
    }
    while (names.size() < in.files.size())
        names.push_back("NEW" + std::to_string(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        engine.AddFile(kFolder + names[i], in.files[i]);

    CHECK(Loaded(Call(integrity::kLoad, std::string(kFolder) + "A.EXE")));
    CHECK(Integrity.DbEnd <= integrity::kImageSize);
    const std::vector<std::string> before = ImageRecords();
    std::vector<std::string> checked;
    for (const std::string& name : names) {
        const std::string path = kFolder + name;
        TheHost.restoreAnswered = false;
        uint32_t result = Call(integrity::kCheck, path);
        CHECK(result <= integrity::result::kFull);
        checked.push_back(name);
        // A restore the check believed: the file is its record's size and first bytes.
        if (result != integrity::result::kDone || !TheHost.restoreAnswered ||
            std::strlen(path.c_str()) != path.size())
            continue;
        size_t at = FindRecord(name.data(), name.size());
        CHECK(at != Integrity.DbEnd);
        const uint8_t* record = Integrity.DbBase() + at;
        const std::string file = engine.File(path);
        uint32_t recordedSize = tables::Load32(record + integrity::kRecordFileSizeOffset);
        CHECK(file.size() == recordedSize);
        CHECK(std::memcmp(file.data(), record + integrity::kRecordFirstBytesOffset,
                          std::min<size_t>(file.size(), integrity::kFirstBytesSize)) == 0);
    }
    CHECK(Call(integrity::kWriteBack, std::string(kFolder) + "A.EXE") == integrity::result::kDone);
    CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);

    // What was written back loads without damage, and the records no check looked at are
    // there as they were, in their order.
    const std::string written = engine.File(kDb);
    CHECK(Loaded(Call(integrity::kLoad, std::string(kFolder) + "A.EXE")));
    CHECK(!Integrity.DbDirty || written.empty());
    if (!written.empty()) {
        const std::vector<std::string> after = ImageRecords();
        size_t next = 0;
        for (const std::string& record : before) {
            if (std::find(checked.begin(), checked.end(), NameOf(record)) != checked.end())
                continue;
            while (next < after.size() && after[next] != record)
                ++next;
            CHECK(next < after.size());
            ++next;
        }
    }
    Call(integrity::kWriteBack, std::string(kFolder) + "A.EXE");
    CHECK(engine.LiveBlocks() == 0 && engine.LiveHandles() == 0);
    return 0;
}
