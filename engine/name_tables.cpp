#include "name_tables.h"

#include "tables.h"
#include "wd/engine/limits.h"
#include "wd/platform/drives.h"
#include "wd/tables/name_table_format.h"

#include <cstring>
#include <optional>
#include <string>

namespace wd::engine {
namespace {

using namespace wd::tables;

constexpr size_t kHashPiece = 4096;

// An engine handle closed when it goes out of scope; the close is not checked.
class OpenTable {
public:
    OpenTable() = default;
    ~OpenTable() { Close(); }
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;
    bool Open(const std::string& path) {
        handle_ = EngineOpen(path.c_str(), REQ_OPEN);
        return handle_ != -1;
    }
    void Close() {
        if (handle_ != -1)
            EngineClose(handle_);
        handle_ = -1;
    }
    int32_t get() const { return handle_; }

private:
    int32_t handle_ = -1;
};

struct NameFile {
    OpenTable file;
    uint32_t bytes = 0; // of the names section's records
    bool hasSection = false;
};

// Finds the names section of an open file: true with the file positioned at its records,
// or true without a section when the file holds none; false when the load must fail.
bool FindNamesSection(NameFile& f, int32_t size, const Sha256* expected) {
    int32_t h = f.file.get();
    if (!FileMatchesProof(h, size, expected) || EngineSeek(h, 0, 0) == -1)
        return false;
    uint64_t total = 0;
    uint64_t position = 0;
    for (;;) {
        uint8_t header[kSectionHeaderSize];
        if (EngineRead(h, header, kSectionHeaderSize) != static_cast<int32_t>(kSectionHeaderSize) ||
            std::memcmp(header, kSectionMagic, sizeof kSectionMagic) != 0)
            return false;
        position += kSectionHeaderSize;
        uint32_t sectionSize = Load32(header + section::kSize);
        // A section smaller than its header would lead the walk back into itself.
        if (sectionSize < kSectionHeaderSize)
            return false;
        if (Load32(header + section::kType) == kNameSectionType) {
            uint64_t bytes = static_cast<uint64_t>(Load32(header + section::kCount)) *
                             Load32(header + section::kRecordSize);
            // Records of another size, or more than the section and the file hold, are
            // not a table this library can read.
            if (Load32(header + section::kRecordSize) != kNameRecordSize ||
                bytes > sectionSize - kSectionHeaderSize ||
                bytes > static_cast<uint64_t>(size) - std::min<uint64_t>(position, size))
                return false;
            f.bytes = static_cast<uint32_t>(bytes);
            f.hasSection = true;
            return true;
        }
        total += sectionSize;
        if (total >= static_cast<uint64_t>(size)) {
            f.file.Close(); // no names section: the file contributes nothing
            return true;
        }
        // total is below the file size, so the step fits a 32-bit offset.
        if (EngineSeek(h, static_cast<int32_t>(sectionSize - kSectionHeaderSize), 1) == -1)
            return false;
        position = total;
    }
}

// The name ends after its last character that is not a space; its first character is
// kept whatever it is, and a name that fills all 20 places gets no NUL.
void EndName(NameEntry& e) {
    for (size_t k = name::kNameSize - 1; k >= 1; --k) {
        if (e.Name[k] != ' ') {
            if (k + 1 < name::kNameSize)
                e.Name[k + 1] = '\0';
            return;
        }
    }
    e.Name[1] = '\0';
}

std::optional<std::string> NameTablePath(const char* table1, const char* fileName) {
    if (!table1)
        return std::nullopt;
    std::string path(table1);
    path = path.substr(0, platform::NameStart(path)) + fileName;
    if (path.size() >= kPathBufferSize)
        return std::nullopt;
    return path;
}

} // namespace

int FileMatchesProof(int32_t handle, int32_t size, const Sha256* expected) {
    Sha256Stream hash;
    uint8_t piece[kHashPiece];
    for (int32_t done = 0; done < size;) {
        int32_t want = std::min<int32_t>(size - done, static_cast<int32_t>(kHashPiece));
        int32_t got = EngineRead(handle, piece, want);
        if (got <= 0)
            return 0;
        hash.Update(piece, static_cast<size_t>(got));
        done += got;
    }
    if (!expected || *expected != hash.Final()) {
        SetStatus(status::kBadModule);
        return 0;
    }
    return 1;
}

int LoadNameTables(TableSet& set, const TableManifest* proof) {
    SetStatus(status::kFailed);
    const ScanBlock* block = Library.CurrentBlock;
    if (!block)
        return 0;
    TableSet fresh;
    if (!proof) {
        bool read = ReadTableProof(fresh);
        if (Library.CurrentHandle != -1) {
            EngineClose(Library.CurrentHandle);
            Library.CurrentHandle = -1;
        }
        if (!read)
            return 0;
        proof = &fresh.Proof;
    }

    const char* names[2] = {kNameTable1Name, kNameTable2Name};
    const TableRole roles[2] = {TableRole::Names1, TableRole::Names2};
    NameFile files[2];
    for (int i = 0; i < 2; ++i) {
        // A missing table contributes nothing; so does one whose path does not fit, which
        // cannot be opened either.
        auto path = NameTablePath(block->Table1Path, names[i]);
        if (!path || !files[i].file.Open(*path))
            continue;
        int32_t size = EngineFileSize(files[i].file.get());
        if (size < 0 || !FindNamesSection(files[i], size, proof->FileHash(roles[i])))
            return 0;
    }

    size_t bytes = static_cast<size_t>(files[0].bytes) + files[1].bytes;
    if (bytes / kNameEntrySize > kMaxNameEntries)
        return 0;
    EngineMemory table;
    if (bytes > 0 && !table.Allocate(static_cast<uint32_t>(bytes)))
        return 0;
    uint16_t count = 0;
    for (int i = 0; i < 2; ++i) {
        if (!files[i].hasSection)
            continue;
        uint8_t* at = table.data() + static_cast<size_t>(count) * kNameEntrySize;
        int32_t want = static_cast<int32_t>(files[i].bytes);
        if (want > 0 && EngineRead(files[i].file.get(), at, want) != want)
            return 0;
        files[i].file.Close();
        for (uint32_t j = 0; j < files[i].bytes / kNameEntrySize; ++j) {
            uint8_t* record = at + static_cast<size_t>(j) * kNameEntrySize;
            ScrambleNameRecord(record, j);
            uint16_t stored = Load16(record + name::kCheck);
            Store16(record + name::kCheck, 0);
            if (NameCheckWord(record) != stored)
                return 0;
            auto* entry = reinterpret_cast<NameEntry*>(record);
            entry->Flags =
                i == 0 ? entry->Flags & ~kNameFromTable2 : entry->Flags | kNameFromTable2;
            EndName(*entry);
            ++count;
        }
    }
    set.NameTable = std::move(table);
    set.NameCount = count;
    SetStatus(status::kClean);
    return 1;
}

} // namespace wd::engine
