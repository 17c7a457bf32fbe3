/*
 * Compiles a TableSource into the bytes of a table set and can damage the result on purpose for
 * tests. BuildTableSet sorts signatures by virus-list key unless told to keep source order. It
 * stores the scan module and repair routines in table file 2, noting each routine's offset. It
 * then writes the table file 1 records pointing at those offsets, table file 3 as a binary tree
 * over each record's first two pattern bytes, and the name and macro tables. SHA-256 hashes of
 * each file and each module form a manifest, which may be damaged and is then signed when a key is
 * given. WriteTableSet writes the files into a folder and removes the ones the set lacks.
 */
#include "table_builder.h"

#include "name_table_builder.h"

#include "wd/tables/name_table_format.h"
#include "wd/tables/table_format.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>

namespace wd::tables {
namespace {

// All ones in 24 bits, the width of a stored repair offset (16 low bits plus one high byte). A
// record holding it has no repair routine, so no routine may start at or beyond it.
constexpr uint32_t kNoRepair = 0xFFFFFF;

// Little-endian, low byte first; Append32 likewise.
void Append16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void Append32(std::string& out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(u >> (8 * i)));
}

// The check word covers the plain code, before scrambling. Length and check are stored as 16 bits,
// and the deltas let tests store a wrong length or check.
std::string StoredModule(const std::vector<uint8_t>& code, int lengthDelta, int checkDelta) {
    std::vector<uint8_t> scrambled = code;
    uint16_t check = CheckWord(code.data(), code.size());
    ScrambleModule(scrambled.data(), scrambled.size());
    std::string out;
    Append16(out, static_cast<uint16_t>(code.size() + lengthDelta));
    Append16(out, static_cast<uint16_t>(check + checkDelta));
    out.append(reinterpret_cast<const char*>(scrambled.data()), scrambled.size());
    return out;
}

std::string RecordBytes(const SignatureSource& s, uint32_t repairOffset, uint32_t position) {
    uint8_t r[kRecordSize] = {};
    Store32(r + rec::kFlags, s.flags);
    Store16(r + rec::kVirusSize, s.virusSize);
    Store16(r + rec::kExactCom, s.exactCom);
    Store16(r + rec::kExactExe, s.exactExe);
    // Repair data left out means "not used" (-1) in every word.
    std::fill(r + rec::kRepairData, r + rec::kRepairData + rec::kRepairDataSize, 0xFF);
    // Only the bytes the source gives replace the 0xFF fill.
    std::copy(s.repairData.begin(), s.repairData.end(), r + rec::kRepairData);
    Store16(r + rec::kRepairOffsetLow, static_cast<uint16_t>(repairOffset & 0xFFFF));
    r[rec::kRepairOffsetHigh] = static_cast<uint8_t>(repairOffset >> 16);
    // An explicit length overrides the pattern's size, so a record can claim a length its pattern
    // does not have.
    r[rec::kLength] = s.length ? *s.length : static_cast<uint8_t>(s.pattern.size());
    std::copy(s.pattern.begin(), s.pattern.end(), r + rec::kPattern);
    Store16(r + rec::kWildcards, s.wildcards);
    std::copy(s.name.begin(), s.name.end(), r + rec::kName);
    // Scrambled with its position in table file 1, which after sorting can differ from its place
    // in the source.
    ScrambleRecord(r, position);
    return std::string(reinterpret_cast<const char*>(r), kRecordSize);
}

std::string InfoRecord(const TableSource& src) {
    // The information block lies at the end of the record; the version text at 3-10 is
    // written last, so a record shorter than the block keeps its version.
    uint8_t block[kInfoBlockSize] = {};
    std::copy(src.infoData.begin(), src.infoData.end(), block);
    Store16(block + kInfoFormatOffset, src.format);
    Store16(block + kInfoMarkerOffset, src.marker ? kInfoMarker : 0);
    std::string out(src.infoRecordSize, '\0');
    for (size_t j = 0; j < kInfoBlockSize; ++j) {
        // Signed arithmetic so that a record shorter than the block yields negative positions,
        // which are dropped. The record then keeps only the block's tail.
        long at = static_cast<long>(out.size()) - static_cast<long>(kInfoBlockSize) +
                  static_cast<long>(j);
        if (at >= 0)
            out[static_cast<size_t>(at)] = static_cast<char>(block[j]);
    }
    // The version text is written only up to the record's end.
    for (size_t k = 0; k < kVersionTextSize && kVersionTextOffset + k < out.size(); ++k)
        out[kVersionTextOffset + k] = src.version[k];
    return out;
}

int32_t LinkTo(size_t node) {
    // Links are byte offsets, node × kNodeSize; node 0 gets kLinkFirstNode instead of offset 0.
    return node == 0 ? kLinkFirstNode : static_cast<int32_t>(node * kNodeSize);
}

// Balanced over the distinct keys, each key represented by the first node of its run.
size_t Subtree(const std::vector<size_t>& reps, size_t lo, size_t hi, IndexLayout& layout) {
    // An empty range returns SIZE_MAX, meaning no child.
    if (lo >= hi)
        return SIZE_MAX;
    // For example, with 5 keys (lo 0, hi 5), mid is 2; keys 0–1 form the left subtree and 3–4 the
    // right.
    size_t mid = lo + (hi - lo) / 2;
    // reps holds sorted node positions. Only the first node of each run of equal keys gets links;
    // the rest keep kLinkNone.
    size_t node = reps[mid];
    size_t l = Subtree(reps, lo, mid, layout);
    size_t r = Subtree(reps, mid + 1, hi, layout);
    layout.left[node] = l == SIZE_MAX ? kLinkNone : LinkTo(l);
    layout.right[node] = r == SIZE_MAX ? kLinkNone : LinkTo(r);
    return node;
}

// Each case breaks one rule of the written index. need(count) fills error and fails when there are
// fewer records than the damage touches.
bool ApplyIndexDamage(IndexDamage damage, IndexLayout& layout, std::string& error) {
    size_t n = layout.nodeOfRecord.size();
    auto need = [&](size_t count) {
        if (n < count)
            error = "this damage needs at least " + std::to_string(count) + " records";
        return n >= count;
    };
    switch (damage) {
    case IndexDamage::None:
        return true;
    case IndexDamage::DuplicateNode:
        if (!need(2))
            return false;
        // Two records now share one node number.
        layout.nodeOfRecord[1] = layout.nodeOfRecord[0];
        return true;
    case IndexDamage::NodeZero:
        if (!need(1))
            return false;
        layout.nodeOfRecord[0] = 0;
        return true;
    case IndexDamage::NodeTooHigh:
        if (!need(1))
            return false;
        // Node numbers run 1..n, so n+1 names no node.
        layout.nodeOfRecord[0] = static_cast<uint16_t>(n + 1);
        return true;
    case IndexDamage::LinkNotMultiple:
        if (!need(1))
            return false;
        // An offset that is not a whole multiple of the node size.
        layout.left[0] = static_cast<int32_t>(kNodeSize) + 1;
        return true;
    case IndexDamage::LinkTooHigh:
        if (!need(1))
            return false;
        // The last node lies at (n-1) × kNodeSize, so this points one node past the end.
        layout.left[0] = static_cast<int32_t>(n * kNodeSize);
        return true;
    case IndexDamage::NegativeLink:
        if (!need(1))
            return false;
        layout.left[0] = -2;
        return true;
    case IndexDamage::Cycle: {
        if (!need(1))
            return false;
        // Finds the first node with a child and points that child's left link back at it, closing
        // a loop of two nodes.
        for (size_t i = 0; i < n; ++i) {
            for (int32_t link : {layout.left[i], layout.right[i]}) {
                if (link == kLinkNone)
                    continue;
                // The inverse of LinkTo.
                size_t child = link == kLinkFirstNode ? 0 : static_cast<size_t>(link) / kNodeSize;
                layout.left[child] = LinkTo(i);
                return true;
            }
        }
        // Reached when no node has a child, for example a single record or all keys equal.
        layout.left[0] = kLinkFirstNode; // a lone node linked to itself
        return true;
    }
    case IndexDamage::RootZero:
        // The root cases touch no record arrays, so they need no count.
        layout.root = 0;
        return true;
    case IndexDamage::RootTooHigh:
        layout.root = static_cast<uint16_t>(n + 1);
        return true;
    }
    // Reached only for a value outside the listed cases.
    return true;
}

} // namespace

// Compares the VirusListKey forms byte by byte as unsigned, so bytes from 0x80 upward sort after
// ASCII.
bool VirusListLess(std::string_view a, std::string_view b) {
    std::string ka = VirusListKey(a);
    std::string kb = VirusListKey(b);
    return std::lexicographical_compare(
        ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}

// Example with keys {7, 3, 7}: the sorted record order is 1, 0, 2, giving records the node numbers
// 2, 1 and 3. reps holds positions 0 and 1, and the root becomes position 1, written as root 2.
IndexLayout BalancedIndex(const std::vector<uint16_t>& keys) {
    size_t n = keys.size();
    IndexLayout layout;
    layout.nodeOfRecord.resize(n);
    layout.left.assign(n, kLinkNone);
    layout.right.assign(n, kLinkNone);
    // Nodes in key order; records with equal keys keep their file order.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<size_t> reps;
    for (size_t node = 0; node < n; ++node) {
        // Node numbers are 1-based; 0 is the value NodeZero damage uses.
        layout.nodeOfRecord[order[node]] = static_cast<uint16_t>(node + 1);
        if (node == 0 || keys[order[node]] != keys[order[node - 1]])
            reps.push_back(node);
    }
    size_t root = Subtree(reps, 0, reps.size(), layout);
    // No records give root 0.
    layout.root = root == SIZE_MAX ? 0 : static_cast<uint16_t>(root + 1);
    return layout;
}

BuildResult BuildTableSet(const TableSource& source, const BuildOptions& options) {
    BuildResult result;
    // Node numbers and the root are stored as uint16, so more records cannot be numbered.
    if (source.signatures.size() > 0xFFFF) {
        result.error = "more than 65535 signatures";
        return result;
    }
    // Both counts are 16-bit in the library.
    if (source.vandals.size() > 0xFFFF || source.macros.size() > 0xFFFF) {
        result.error = "more than 65535 vandal entries or macro patterns";
        return result;
    }
    std::vector<const SignatureSource*> records;
    for (const auto& s : source.signatures)
        records.push_back(&s);
    if (!options.keepSourceOrder) {
        // Stable, so equal names keep source order. The sorted position then drives each record's
        // scrambling and its index entry.
        std::stable_sort(records.begin(), records.end(),
                         [](const SignatureSource* a, const SignatureSource* b) {
                             return VirusListLess(a->name, b->name);
                         });
    }

    TableSetFiles files;
    TableManifest manifest;
    // Table file 2: the scan module at 0, then the repair routines.
    files.table2 =
        StoredModule(source.scanModule.code, options.moduleLengthDelta, options.moduleCheckDelta);
    // The hash covers the stored bytes, length and check words included, so any length or check
    // delta is part of it.
    manifest.modules.emplace_back(0, Sha256Of(Bytes(files.table2)));
    std::map<std::string, uint32_t> routineOffset;
    for (const auto& r : source.repairRoutines) {
        uint32_t offset = static_cast<uint32_t>(files.table2.size());
        // Checked against each routine's start before it is added, so only starting offsets are
        // bounded.
        if (offset >= kNoRepair) {
            result.error = "table file 2 grows beyond 24-bit offsets";
            return result;
        }
        std::string stored = StoredModule(r.code, 0, 0);
        manifest.modules.emplace_back(offset, Sha256Of(Bytes(stored)));
        // A repeated routine name overwrites the earlier offset, so records naming it point at the
        // last routine with that name.
        routineOffset[r.name] = offset;
        files.table2 += stored;
    }

    // Table file 1.
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < records.size(); ++i) {
        const SignatureSource& s = *records[i];
        // at() throws std::out_of_range when a signature names a routine the source does not
        // define.
        uint32_t repair = s.repair.empty() ? kNoRepair : routineOffset.at(s.repair);
        files.table1 += RecordBytes(s, repair, static_cast<uint32_t>(i));
        // The index key is the first two pattern bytes read little-endian.
        keys.push_back(static_cast<uint16_t>(s.pattern[0] | (s.pattern[1] << 8)));
    }
    files.table1 += InfoRecord(source);

    // Table file 3.
    IndexLayout layout = options.layout ? *options.layout : BalancedIndex(keys);
    if (layout.nodeOfRecord.size() != records.size() || layout.left.size() != records.size() ||
        layout.right.size() != records.size()) {
        result.error = "the index layout does not fit the records";
        return result;
    }
    if (!ApplyIndexDamage(options.index, layout, result.error))
        return result;
    // Each entry is 10 bytes: a 2-byte node number and two 4-byte links. The 2-byte root follows
    // them.
    for (size_t i = 0; i < records.size(); ++i) {
        Append16(files.table3, layout.nodeOfRecord[i]);
        Append32(files.table3, layout.left[i]);
        Append32(files.table3, layout.right[i]);
    }
    Append16(files.table3, layout.root);
    // A positive delta pads with zeros; a negative one trims, but never below an empty file.
    if (options.table3SizeDelta > 0)
        files.table3.append(static_cast<size_t>(options.table3SizeDelta), '\0');
    else if (options.table3SizeDelta < 0)
        files.table3.resize(
            files.table3.size() -
            std::min(files.table3.size(), static_cast<size_t>(-options.table3SizeDelta)));

    // The name tables and the macro table, in source order.
    std::vector<VandalSource> names[2];
    for (const auto& v : source.vandals)
        names[v.table == 2 ? 1 : 0].push_back(v);
    files.names1 = NameTableFile(names[0]);
    // The first name file is always written, even when empty; the second only when it has entries.
    if (!names[1].empty())
        files.names2 = NameTableFile(names[1]);
    files.macros = MacroTableFile(source.macros);

    manifest.files[static_cast<size_t>(TableRole::Table1)] = Sha256Of(Bytes(files.table1));
    manifest.files[static_cast<size_t>(TableRole::Table2)] = Sha256Of(Bytes(files.table2));
    manifest.files[static_cast<size_t>(TableRole::Table3)] = Sha256Of(Bytes(files.table3));
    manifest.files[static_cast<size_t>(TableRole::Names1)] = Sha256Of(Bytes(*files.names1));
    if (files.names2)
        manifest.files[static_cast<size_t>(TableRole::Names2)] = Sha256Of(Bytes(*files.names2));
    manifest.files[static_cast<size_t>(TableRole::Macros)] = Sha256Of(Bytes(*files.macros));
    // Flips the low bit of the first hash byte after every file is hashed, so the damage sits in
    // the manifest while the files stay intact.
    auto wrong = [](Sha256& h) { h[0] ^= 0x01; };
    switch (options.signature) {
    case SignatureDamage::Table1Hash:
        wrong(*manifest.files[static_cast<size_t>(TableRole::Table1)]);
        break;
    case SignatureDamage::Table3Hash:
        wrong(*manifest.files[static_cast<size_t>(TableRole::Table3)]);
        break;
    case SignatureDamage::ModuleHash:
        // The first module entry is the scan module.
        wrong(manifest.modules.front().second);
        break;
    default:
        break;
    }

    // With Missing damage or no key, no signature is produced, and WriteTableSet then removes any
    // signature file already in the folder.
    if (options.signature != SignatureDamage::Missing && !options.privateKeyPem.empty()) {
        std::string key = options.privateKeyPem;
        if (options.signature == SignatureDamage::OtherKey) {
            auto other = GenerateKeyPair();
            if (!other) {
                result.error = "cannot make a key pair";
                return result;
            }
            key = other->privatePem;
        }
        auto signature = SignManifest(manifest, key);
        if (!signature) {
            result.error = "cannot sign with the private key given";
            return result;
        }
        if (options.signature == SignatureDamage::FlippedBit) {
            char& c = (*signature)[signature->size() - 2]; // last hex digit of the signature
            // '0' becomes '1' and any other digit becomes '0', so the digit always changes.
            c = c == '0' ? '1' : '0';
        }
        files.signature = std::move(*signature);
    }
    result.files = std::move(files);
    return result;
}

bool WriteTableSet(const TableSetFiles& files, const std::filesystem::path& folder,
                   std::string& error) {
    std::error_code ec;
    // A failure here is not reported directly; it shows up when the first file cannot be written.
    std::filesystem::create_directories(folder, ec);
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            error = "cannot write " + (folder / name).string();
        return static_cast<bool>(out);
    };
    // Stops at the first failed write, leaving the files written before it in place.
    if (!write(kTable1Name, files.table1) || !write(kTable2Name, files.table2) ||
        !write(kTable3Name, files.table3))
        return false;
    // A table the set does not have is removed, so no file of an older set stays beside it.
    const std::pair<const char*, const std::optional<std::string>*> optional[] = {
        {kNameTable1Name, &files.names1},
        {kNameTable2Name, &files.names2},
        {kMacroTableName, &files.macros}};
    for (const auto& [name, bytes] : optional) {
        if (*bytes) {
            if (!write(name, **bytes))
                return false;
        } else {
            // Removal errors, including a file that does not exist, are ignored through ec.
            std::filesystem::remove(folder / name, ec);
        }
    }
    if (files.signature)
        return write(kSignatureFileName, *files.signature);
    std::filesystem::remove(folder / kSignatureFileName, ec);
    return true;
}

} // namespace wd::tables
