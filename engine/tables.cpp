#include "tables.h"

#include "init_steps.h"
#include "module_host.h"
#include "wd/engine/limits.h"
#include "wd/platform/drives.h"

#include <cstring>
#include <string>
#include <vector>

namespace wd::engine {

extern const std::array<uint8_t, 32> kPublisherKey;

namespace {

using namespace wd::tables;

tables::PublicKey TrustedKey = kPublisherKey;

void Step(uint16_t code) {
    Library.InitStep = code;
}

// Bytes of a read that went through whole; -1 counts as short.
bool ReadExactly(int32_t handle, void* buffer, int32_t count) {
    return EngineRead(handle, buffer, count) == count;
}

// The signature file lies in the folder of table file 1.
bool SignaturePath(const char* table1, std::string& out) {
    if (!table1)
        return false;
    std::string path(table1);
    out = path.substr(0, platform::NameStart(path)) + kSignatureFileName;
    return out.size() < kPathBufferSize;
}

bool SameHash(const Sha256* expected, const Sha256& actual) {
    return expected && *expected == actual;
}

// New bytes in a code buffer: the sandbox drops what it translated from the old ones, and
// a load that fails leaves the buffer empty rather than holding bytes nobody vouched for.
class CodeLoad {
public:
    explicit CodeLoad(EngineMemory& buffer) : buffer_(buffer) { Clear(); }
    ~CodeLoad() {
        if (!kept_)
            Clear();
        NoteCodeLoaded({buffer_.data(), buffer_.size()});
    }
    CodeLoad(const CodeLoad&) = delete;
    CodeLoad& operator=(const CodeLoad&) = delete;
    void Keep() { kept_ = true; }

private:
    void Clear() {
        if (buffer_.held())
            std::memset(buffer_.data(), 0, buffer_.size());
    }
    EngineMemory& buffer_;
    bool kept_ = false;
};

// Every link of the index is 0, -1 or a whole node offset inside the node array.
bool LinkToNode(int32_t link, uint16_t count, uint32_t& node) {
    if (link == kLinkNone) {
        node = 0;
        return true;
    }
    if (link == kLinkFirstNode) {
        node = 1;
        return count > 0;
    }
    if (link < 0 || static_cast<uint32_t>(link) % kNodeSize != 0 ||
        static_cast<uint32_t>(link) / kNodeSize >= count)
        return false;
    node = static_cast<uint32_t>(link) / kNodeSize + 1;
    return true;
}

// Links were range-checked while reading; here the tree must not lead back into itself.
bool HasCycle(const SignatureNode* nodes, uint16_t count) {
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> mark(count, kNew);
    std::vector<std::pair<uint32_t, int>> stack; // node index, links already followed
    for (uint32_t start = 0; start < count; ++start) {
        if (mark[start] != kNew)
            continue;
        stack.push_back({start, 0});
        mark[start] = kOnPath;
        while (!stack.empty()) {
            auto& [n, next] = stack.back();
            if (next == 2) {
                mark[n] = kDone;
                stack.pop_back();
                continue;
            }
            uint32_t link = next++ == 0 ? nodes[n].Left : nodes[n].Right;
            if (link == 0)
                continue;
            uint32_t child = link - 1;
            if (mark[child] == kOnPath)
                return true;
            if (mark[child] == kNew) {
                mark[child] = kOnPath;
                stack.push_back({child, 0});
            }
        }
    }
    return false;
}

} // namespace

void SetPublisherKey(const tables::PublicKey& key) {
    TrustedKey = key;
}

int AllocScanTables(TableSet& set) {
    const ScanBlock* block = Library.CurrentBlock;
    Step(step::kAllocWorkBuffer);
    if (!set.WorkBuffer.Allocate(kWorkBufferSize))
        return 0;
    Step(step::kOpenTable2);
    Library.CurrentHandle = EngineOpen(block->Table2Path, REQ_OPEN);
    if (Library.CurrentHandle == -1)
        return 0;
    Step(step::kReadModuleLength);
    uint8_t length[2];
    if (!ReadExactly(Library.CurrentHandle, length, 2))
        return 0;
    Step(step::kAllocScanModule);
    if (!set.ScanModuleCode.Allocate(Load16(length)))
        return 0;
    Step(step::kAllocRepairRoutine);
    if (!set.RepairRoutineCode.Allocate(kRepairRoutineSize))
        return 0;
    Step(step::kCloseTable2);
    if (!EngineClose(Library.CurrentHandle))
        return 0;
    Step(step::kOpenTable1);
    Library.CurrentHandle = EngineOpen(block->Table1Path, REQ_OPEN);
    if (Library.CurrentHandle == -1)
        return 0;
    Step(step::kSizeTable1);
    int32_t size = EngineFileSize(Library.CurrentHandle);
    if (size < 0)
        return 0;
    // The record count is a 16-bit value: a file too short for the information record,
    // or with more records than that, would give a count that does not fit the file.
    if (static_cast<size_t>(size) < kInfoRecordMinSize) {
        SetStatus(status::kShortInfoRecord);
        return 0;
    }
    size_t records = (static_cast<size_t>(size) - kInfoRecordMinSize) / kRecordSize;
    if (records > kMaxRecords) {
        SetStatus(status::kIndexMismatch);
        return 0;
    }
    set.Table1Size = size;
    set.RecordCount = static_cast<uint16_t>(records);
    Step(step::kAllocNodeArray);
    if (!set.NodeArray.Allocate(static_cast<uint32_t>(records * sizeof(SignatureNode))))
        return 0;
    Step(step::kCloseTable1);
    if (!EngineClose(Library.CurrentHandle))
        return 0;
    Library.CurrentHandle = -1;
    return 1;
}

int FreeScanTables(TableSet& set) {
    set.Index.Clear();
    if (!set.WorkBuffer.Free() || !set.ScanModuleCode.Free() || !set.RepairRoutineCode.Free())
        return 0;
    if (set.NodeArray.held())
        std::memset(set.NodeArray.data(), 0, set.NodeArray.size());
    return set.NodeArray.Free() ? 1 : 0;
}

bool ReadTableProof(TableSet& set) {
    std::string path;
    if (!SignaturePath(Library.CurrentBlock->Table1Path, path))
        return false;
    // Opened on the current-file handle, which a failed load closes like every other.
    Library.CurrentHandle = EngineOpen(path.c_str(), REQ_OPEN);
    if (Library.CurrentHandle == -1)
        return false;
    int32_t size = EngineFileSize(Library.CurrentHandle);
    if (size <= 0 || static_cast<size_t>(size) > kMaxSignatureFileSize)
        return false;
    std::string text(static_cast<size_t>(size), '\0');
    if (!ReadExactly(Library.CurrentHandle, text.data(), size) ||
        !EngineClose(Library.CurrentHandle))
        return false;
    Library.CurrentHandle = -1;
    auto manifest = VerifySignatureFile(text, TrustedKey);
    if (!manifest)
        return false;
    set.Proof = std::move(*manifest);
    set.Proven = true;
    return true;
}

int LoadCodeModule(EngineMemory& buffer, uint32_t offset, const char* path, TableSet& set) {
    Step(step::kOpenModuleFile);
    Library.TableHandle = EngineOpen(path, REQ_OPEN);
    if (Library.TableHandle == -1)
        return 0;
    Step(step::kSeekModule);
    if (EngineSeek(Library.TableHandle, static_cast<int32_t>(offset), 0) == -1)
        return 0;
    Step(step::kReadModule);
    // Whatever the buffer held before is gone, also past a shorter module, so that no
    // byte of an earlier module can run in place of this one.
    CodeLoad load(buffer);
    uint8_t head[kModuleHeadSize];
    if (!ReadExactly(Library.TableHandle, head, 2) ||
        !ReadExactly(Library.TableHandle, head + 2, 2))
        return 0;
    uint16_t length = Load16(head);
    if (length > buffer.size()) {
        // Never loaded past the buffer's end.
        SetStatus(status::kBadModule);
        return 0;
    }
    if (length > 0 && !ReadExactly(Library.TableHandle, buffer.data(), length))
        return 0;
    // The hash covers exactly the bytes read, which are the bytes that will run.
    Sha256Stream hash;
    hash.Update(head, sizeof head);
    hash.Update(buffer.data(), length);
    ScrambleModule(buffer.data(), length);

    Step(step::kCheckModule);
    // A folder whose path leaves no room for the signature file's name holds tables that
    // cannot be opened: the open's failure, not a set that was tampered with.
    std::string proofPath;
    if (!set.Proven && !SignaturePath(Library.CurrentBlock->Table1Path, proofPath))
        return 0;
    // The module runs as code: it must be intact and the very one the publisher signed.
    if (CheckWord(buffer.data(), length) != Load16(head + 2) ||
        (!set.Proven && !ReadTableProof(set)) ||
        !SameHash(set.Proof.ModuleHash(offset), hash.Final())) {
        SetStatus(status::kBadModule);
        return 0;
    }
    load.Keep();
    Step(step::kCloseModuleFile);
    if (!EngineClose(Library.TableHandle))
        return 0;
    Library.TableHandle = -1;
    return 1;
}

int LoadSignatureTree(TableSet& set) {
    const ScanBlock* block = Library.CurrentBlock;
    const uint16_t count = set.RecordCount;
    SignatureNode* nodes = set.Nodes();
    Sha256Stream hash1;
    Sha256Stream hash3;

    Step(step::kOpenTable3);
    Library.CurrentHandle = EngineOpen(block->Table3Path, REQ_OPEN);
    if (Library.CurrentHandle == -1)
        return 0;
    Step(step::kSizeTable3);
    int32_t size = EngineFileSize(Library.CurrentHandle);
    if (size < 0)
        return 0;
    Step(step::kCheckIndexSize);
    if (static_cast<size_t>(size) < kIndexTailSize ||
        (static_cast<size_t>(size) - kIndexTailSize) / kIndexRecordSize != count) {
        SetStatus(status::kIndexMismatch);
        return 0;
    }
    Step(step::kOpenRecords);
    Library.TableHandle = EngineOpen(block->Table1Path, REQ_OPEN);
    if (Library.TableHandle == -1)
        return 0;

    Step(step::kReadIndex);
    // The index names each record's node; every node is named once and every link stays
    // inside the node array, so the search can follow the links without checking them.
    std::vector<bool> named(count, false);
    uint8_t index[kIndexRecordSize];
    int32_t got = 0;
    uint32_t i = 0;
    for (;; ++i) {
        got = EngineRead(Library.CurrentHandle, index, kIndexRecordSize);
        if (got != static_cast<int32_t>(kIndexRecordSize))
            break;
        hash3.Update(index, kIndexRecordSize);
        uint16_t m = Load16(index);
        uint32_t left = 0;
        uint32_t right = 0;
        if (i >= count || m == 0 || m > count || named[m - 1] ||
            !LinkToNode(static_cast<int32_t>(Load32(index + 2)), count, left) ||
            !LinkToNode(static_cast<int32_t>(Load32(index + 6)), count, right)) {
            SetStatus(status::kIndexMismatch);
            return 0;
        }
        named[m - 1] = true;
        nodes[i].Left = left;
        nodes[i].Right = right;
        uint8_t record[kRecordSize];
        if (!ReadExactly(Library.TableHandle, record, kRecordSize))
            return 0;
        hash1.Update(record, kRecordSize);
        ScrambleRecord(record, i);
        SignatureNode& node = nodes[m - 1];
        node.Flags = Load32(record + rec::kFlags);
        node.Length = record[rec::kLength];
        std::memcpy(node.Pattern, record + rec::kPattern, rec::kPatternSize);
        node.WildcardMask = Load16(record + rec::kWildcards);
        node.RecordNumber = static_cast<uint16_t>(i + 1);
    }
    uint8_t tail[kIndexTailSize] = {};
    if (got > 0 && got <= static_cast<int32_t>(kIndexTailSize))
        std::memcpy(tail, index, static_cast<size_t>(got));
    if (got > 0)
        hash3.Update(index, static_cast<size_t>(got));

    Step(step::kCloseIndex);
    if (!EngineClose(Library.CurrentHandle) || got < 0)
        return 0;
    if (got != static_cast<int32_t>(kIndexTailSize) || i != count) {
        SetStatus(status::kIndexMismatch);
        return 0;
    }
    if (!set.Proven || !SameHash(set.Proof.FileHash(TableRole::Table3), hash3.Final())) {
        SetStatus(status::kBadModule);
        return 0;
    }

    Step(step::kReadInfoRecord);
    Library.CurrentHandle = -1;
    uint16_t root = Load16(tail);
    if (count > 0 && (root == 0 || root > count || HasCycle(nodes, count))) {
        SetStatus(status::kIndexMismatch);
        return 0;
    }
    set.RootNode = count > 0 ? root - 1 : -1;
    uint8_t info[kInfoRecordReadSize];
    int32_t n = EngineRead(Library.TableHandle, info, kInfoRecordReadSize);
    if (n > 0)
        hash1.Update(info, static_cast<size_t>(n));
    // Whatever lies beyond the part of the information record that is read still counts
    // for the signature.
    size_t consumed = static_cast<size_t>(count) * kRecordSize + static_cast<size_t>(n > 0 ? n : 0);
    bool drained = true;
    if (n == static_cast<int32_t>(kInfoRecordReadSize) &&
        consumed < static_cast<size_t>(set.Table1Size)) {
        uint8_t rest[kRecordSize];
        int32_t more =
            EngineRead(Library.TableHandle, rest, static_cast<int32_t>(set.Table1Size - consumed));
        drained = more >= 0;
        if (more > 0)
            hash1.Update(rest, static_cast<size_t>(more));
    }

    Step(step::kCloseRecords);
    if (!EngineClose(Library.TableHandle) || n < 0 || !drained)
        return 0;
    if (n < static_cast<int32_t>(kInfoRecordMinSize)) {
        SetStatus(status::kShortInfoRecord);
        return 0;
    }
    Library.TableHandle = -1;
    if (!set.Proven || !SameHash(set.Proof.FileHash(TableRole::Table1), hash1.Final())) {
        SetStatus(status::kBadModule);
        return 0;
    }
    if (block->Version) {
        std::memcpy(block->Version, info + kVersionTextOffset, kVersionTextSize);
        block->Version[kVersionTextSize] = '\0';
    }
    // A record shorter than the block gives its bytes with zeros in front.
    set.InfoBlock.fill(0);
    size_t take = std::min(static_cast<size_t>(n), kInfoBlockSize);
    std::memcpy(set.InfoBlock.data() + kInfoBlockSize - take, info + n - take, take);
    set.InfoRead = true;
    if (Load16(set.InfoBlock.data() + kInfoMarkerOffset) == kInfoMarker)
        Library.FormatMarked = true;
    else
        Store16(set.InfoBlock.data() + kInfoFormatOffset, 0);
    if (Library.FormatMarked && Load16(set.InfoBlock.data() + kInfoFormatOffset) >= kFormatTooNew) {
        SetStatus(status::kFormatTooNew);
        return 0;
    }
    set.Index.Build(nodes, count, set.RootNode);
    return 1;
}

} // namespace wd::engine
