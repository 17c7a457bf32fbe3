/*
 * Builds compound-file images in memory for the tests and parses such images back, so that real
 * documents and damaged ones can be made on demand. WriteCompoundFile puts small streams into the
 * mini stream and the rest into sectors, gives each storage a sorted, balanced red-black tree of
 * its children, sizes the FAT and extra FAT list so that they also cover their own sectors, and
 * then writes the directory, FAT, extra list and header. The image keeps every chain, so
 * SetFatEntry, SetDirField and SetHeaderField can damage one chosen structure. ReadCompoundFile
 * parses the bytes on its own and keeps the links exactly as stored. It then walks the tree from
 * the root to give each reached entry its path and its parent.
 */
#include "compound_file_writer.h"

#include "test_bytes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace wd::engine::test::ole {
namespace {

// Sizes and special FAT values of the compound-file format: free, end of chain, a FAT sector and
// an extra-FAT-list sector.
constexpr uint32_t kSector = 512;
constexpr uint32_t kMini = 64;
constexpr uint32_t kEntry = 128;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFatMark = 0xFFFFFFFD;
constexpr uint32_t kDifatMark = 0xFFFFFFFC;
// The header holds the first 109 FAT sector numbers; the rest go to the extra FAT list.
constexpr uint32_t kHeaderFat = 109;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Rounds up: 1000 bytes take 2 units of 512, and 0 bytes take none.
size_t Units(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit;
}

// Directory order: shorter names first, then by upper-case characters.
bool Before(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII a to z are folded to upper case; every other character is compared as it
        // stands.
        char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
        char16_t y = b[i] >= u'a' && b[i] <= u'z' ? static_cast<char16_t>(b[i] - 32) : b[i];
        if (x != y)
            return x < y;
    }
    // Equal names are not ordered, which keeps the sort strict.
    return false;
}

// A balanced tree of the sorted children; the deepest level of a tree that is not full
// is red, every other node black, so that every path holds as many black nodes.
struct TreeLinks {
    std::vector<int32_t> left, right;
    std::vector<uint8_t> color;
};

// Makes the middle of [lo, hi) the subtree root and recurses on both halves. For five children,
// Height is 3 and the tree is not full, so the deepest level, 2, is red (0). The root at index 2
// and nodes 1 and 4 are black, while 0 and 3 are red, so every path to an empty link passes two
// black nodes.
int32_t Build(const std::vector<int32_t>& sorted, size_t lo, size_t hi, size_t depth,
              size_t deepest, bool full, TreeLinks& links) {
    if (lo >= hi)
        return kNoLink;
    size_t mid = (lo + hi) / 2;
    int32_t node = sorted[mid];
    links.color[node] = (!full && depth == deepest) ? 0 : 1;
    links.left[node] = Build(sorted, lo, mid, depth + 1, deepest, full, links);
    links.right[node] = Build(sorted, mid + 1, hi, depth + 1, deepest, full, links);
    return node;
}

// The number of bits in n: 5 and 7 give 3, 0 gives 0. With no children, h - 1 wraps, but Build
// returns at once because the range is empty.
size_t Height(size_t n) {
    size_t h = 0;
    while (n) {
        ++h;
        n /= 2;
    }
    return h;
}

} // namespace

// Each byte is widened as a Latin-1 code point.
std::u16string Utf16(const std::string& latin1) {
    std::u16string out;
    for (char c : latin1)
        out += static_cast<char16_t>(static_cast<uint8_t>(c));
    return out;
}

// Keeps only the low byte of each character.
std::string Latin1(const std::u16string& name) {
    std::string out;
    for (char16_t c : name)
        out += static_cast<char>(c);
    return out;
}

OleImage WriteCompoundFile(const OleFile& file) {
    OleImage image;
    const auto& entries = file.entries;
    const size_t n = entries.size();
    // One chain per entry, holding the sector numbers, or mini sector numbers when inMini is set.
    image.chains.resize(n);
    image.inMini.assign(n, 0);

    // Links.
    TreeLinks links{std::vector<int32_t>(n, kNoLink), std::vector<int32_t>(n, kNoLink),
                    std::vector<uint8_t>(n, 1)};
    std::vector<int32_t> child(n, kNoLink);
    // Links taken as written, so a test can store any tree, valid or not.
    if (file.keepLinks) {
        for (size_t i = 0; i < n; ++i) {
            links.left[i] = entries[i].left;
            links.right[i] = entries[i].right;
            links.color[i] = entries[i].color;
            child[i] = entries[i].child;
        }
    } else {
        for (size_t s = 0; s < n; ++s) {
            if (entries[s].type != kTypeStorage && entries[s].type != kTypeRoot)
                continue;
            std::vector<int32_t> kids;
            // Starts at 1 because the root is no one's child; empty slots are left out of every
            // tree.
            for (size_t i = 1; i < n; ++i)
                if (entries[i].parent == static_cast<int32_t>(s) && entries[i].type != kTypeEmpty)
                    kids.push_back(static_cast<int32_t>(i));
            std::sort(kids.begin(), kids.end(), [&](int32_t a, int32_t b) {
                return Before(entries[a].name, entries[b].name);
            });
            const size_t h = Height(kids.size());
            const bool full = kids.size() == (size_t{1} << h) - 1;
            child[s] = Build(kids, 0, kids.size(), 0, h - 1, full, links);
        }
    }

    // Streams in the order of the entries, with the one to lay out first in front.
    std::vector<size_t> order;
    // Entry first is laid out before the rest; 0, a negative value or one past the end means no
    // such entry.
    if (file.first > 0 && static_cast<size_t>(file.first) < n)
        order.push_back(static_cast<size_t>(file.first));
    for (size_t i = 1; i < n; ++i)
        if (static_cast<int32_t>(i) != file.first)
            order.push_back(i);

    // Small streams go to the mini stream, one after the other.
    std::string ministream;
    std::vector<uint32_t> miniFat;
    for (size_t i : order) {
        const OleEntry& e = entries[i];
        // Empty streams take no space in either area: their chain stays empty, and their start is
        // later written as end of chain.
        if (e.type != kTypeStream || e.data.empty() || e.data.size() >= file.cutoff)
            continue;
        image.inMini[i] = 1;
        const size_t units = Units(e.data.size(), kMini);
        for (size_t k = 0; k < units; ++k) {
            image.chains[i].push_back(static_cast<uint32_t>(miniFat.size()));
            // Mini sector numbers are indices into the mini FAT, so each one points to the next
            // and the last holds end of chain.
            miniFat.push_back(k + 1 < units ? static_cast<uint32_t>(miniFat.size() + 1) : kEnd);
        }
        std::string data = e.data;
        // Padded to whole mini sectors so that the next stream starts on a mini-sector boundary:
        // 100 bytes take two, padded to 128.
        data.resize(units * kMini, '\0');
        ministream += data;
    }
    // The root's mini stream is a big stream of its own.
    std::vector<std::string> big(n);
    for (size_t i = 1; i < n; ++i)
        if (entries[i].type == kTypeStream && !image.inMini[i])
            big[i] = entries[i].data;
    // Entry 0's data is the mini stream, laid out in sectors like any big stream.
    big[0] = ministream;

    std::vector<uint32_t> fat;
    // Gives consecutive sector numbers, each FAT entry pointing to the next; a size of 0 adds
    // nothing, so storages and mini streams get no sectors here.
    auto place = [&](size_t bytes, std::vector<uint32_t>& chain) {
        const size_t units = Units(bytes, kSector);
        for (size_t k = 0; k < units; ++k) {
            chain.push_back(static_cast<uint32_t>(fat.size()));
            fat.push_back(k + 1 < units ? static_cast<uint32_t>(fat.size() + 1) : kEnd);
        }
    };
    // When the first entry lies in the mini stream, the mini stream's sectors are placed first so
    // that its data leads the file.
    const bool miniFirst = !order.empty() && file.first > 0 && image.inMini[order.front()];
    if (miniFirst)
        place(ministream.size(), image.miniStreamSectors);
    for (size_t i : order)
        place(big[i].size(), image.chains[i]);
    if (!miniFirst)
        place(ministream.size(), image.miniStreamSectors);
    image.chains[0] = image.miniStreamSectors;
    place(miniFat.size() * 4, image.miniFatSectors);
    // The directory is rounded up to four 128-byte entries per sector.
    place(Units(n, 4) * 4 * kEntry, image.directorySectors);

    // The FAT describes itself and the extra FAT list.
    size_t fatCount = 0, difatCount = 0;
    // Repeats until the counts settle, because FAT and extra-list sectors need FAT entries of
    // their own. 1000 sectors need 8 FAT sectors, and 1008 still need 8. Beyond 109 FAT sectors,
    // each extra-list sector holds 127 numbers.
    for (;;) {
        size_t total = fat.size() + fatCount + difatCount;
        size_t needFat = Units(total, kSector / 4);
        size_t needDifat = needFat > kHeaderFat ? Units(needFat - kHeaderFat, 127) : 0;
        if (needFat == fatCount && needDifat == difatCount)
            break;
        fatCount = needFat;
        difatCount = needDifat;
    }
    // FAT and extra-list sectors come after all others and carry their own marks.
    for (size_t k = 0; k < fatCount; ++k) {
        image.fatSectors.push_back(static_cast<uint32_t>(fat.size()));
        fat.push_back(kFatMark);
    }
    for (size_t k = 0; k < difatCount; ++k) {
        image.difatSectors.push_back(static_cast<uint32_t>(fat.size()));
        fat.push_back(kDifatMark);
    }
    const size_t used = fat.size();
    // The FAT is padded with free entries to whole sectors; used still counts only the sectors
    // that exist.
    fat.resize(fatCount * (kSector / 4), kFree);

    std::string out((used + 1) * kSector, '\0');
    auto sectorAt = [&](uint32_t s) { return (static_cast<size_t>(s) + 1) * kSector; };
    auto writeChain = [&](const std::vector<uint32_t>& chain, const std::string& data) {
        for (size_t k = 0; k < chain.size(); ++k) {
            // Only the last sector of a chain can be partial, and the rest of it stays zero.
            size_t count = std::min<size_t>(kSector, data.size() - k * kSector);
            std::memcpy(out.data() + sectorAt(chain[k]), data.data() + k * kSector, count);
        }
    };
    for (size_t i = 1; i < n; ++i)
        if (!image.inMini[i])
            writeChain(image.chains[i], big[i]);
    writeChain(image.miniStreamSectors, ministream);
    // Filled with 0xFF so that mini FAT entries past the last chain read as free.
    std::string miniFatBytes(image.miniFatSectors.size() * kSector, '\xFF');
    for (size_t k = 0; k < miniFat.size(); ++k)
        Set32(miniFatBytes, k * 4, miniFat[k]);
    writeChain(image.miniFatSectors, miniFatBytes);

    std::string dir(image.directorySectors.size() * kSector, '\0');
    // Every slot gets the empty-link value for left, right and child, the four-per-sector padding
    // slots included.
    for (size_t i = 0; i < Units(n, 4) * 4; ++i) {
        const size_t at = i * kEntry;
        Set32(dir, at + 0x44, kFree);
        Set32(dir, at + 0x48, kFree);
        Set32(dir, at + 0x4C, kFree);
        if (i >= n)
            continue;
        const OleEntry& e = entries[i];
        // An empty slot with no name keeps only those links.
        if (e.type == kTypeEmpty && e.name.empty())
            continue;
        // At most 31 characters, leaving room in the 64-byte name field for the terminating zero.
        const size_t chars = std::min<size_t>(e.name.size(), 31);
        for (size_t c = 0; c < chars; ++c)
            Set16(dir, at + 2 * c, e.name[c]);
        // The name length in bytes counts the terminator: "Book" gives 10. Empty entries give 0.
        Set16(dir, at + 0x40, static_cast<uint16_t>(e.type == kTypeEmpty ? 0 : (chars + 1) * 2));
        dir[at + 0x42] = static_cast<char>(e.type);
        // The root is always black and has no siblings.
        dir[at + 0x43] = static_cast<char>(i == 0 ? 1 : links.color[i]);
        Set32(dir, at + 0x44, static_cast<uint32_t>(i == 0 ? kNoLink : links.left[i]));
        Set32(dir, at + 0x48, static_cast<uint32_t>(i == 0 ? kNoLink : links.right[i]));
        Set32(dir, at + 0x4C, static_cast<uint32_t>(child[i]));
        std::memcpy(dir.data() + at + 0x50, e.clsid.data(), 16);
        Set32(dir, at + 0x60, e.stateBits);
        std::memcpy(dir.data() + at + 0x64, e.times.data(), 16);
        const bool hasData = e.type == kTypeStream || i == 0;
        const size_t size = i == 0 ? ministream.size() : e.data.size();
        const auto& chain = image.chains[i];
        // The first sector of the chain, or end of chain for a stream or root with no data;
        // storages store 0.
        Set32(dir, at + 0x74, hasData && !chain.empty() ? chain[0] : (hasData ? kEnd : 0));
        Set32(dir, at + 0x78, hasData ? static_cast<uint32_t>(size) : 0);
    }
    writeChain(image.directorySectors, dir);

    std::string fatBytes(fatCount * kSector, '\0');
    for (size_t k = 0; k < fat.size(); ++k)
        Set32(fatBytes, k * 4, fat[k]);
    writeChain(image.fatSectors, fatBytes);

    std::string difat(difatCount * kSector, '\xFF');
    // FAT sector numbers past the header's 109 go into the extra list, 127 per sector: FAT sector
    // 240 goes to list sector 1, slot 4.
    for (size_t k = kHeaderFat; k < fatCount; ++k) {
        size_t d = (k - kHeaderFat) / 127;
        Set32(difat, d * kSector + ((k - kHeaderFat) % 127) * 4, image.fatSectors[k]);
    }
    // The last slot of each list sector names the next one, or end of chain.
    for (size_t d = 0; d < difatCount; ++d)
        Set32(difat, d * kSector + 127 * 4, d + 1 < difatCount ? image.difatSectors[d + 1] : kEnd);
    writeChain(image.difatSectors, difat);

    std::memcpy(out.data(), kSignature, sizeof kSignature);
    // Fixed header fields of the format: minor and major version, byte order, and sector shifts 9
    // and 6 for 512- and 64-byte sectors.
    Set16(out, 0x18, 0x003E);
    Set16(out, 0x1A, 0x0003);
    Set16(out, 0x1C, 0xFFFE);
    Set16(out, 0x1E, 9);
    Set16(out, 0x20, 6);
    Set32(out, 0x2C, static_cast<uint32_t>(fatCount));
    Set32(out, 0x30, image.directorySectors[0]);
    Set32(out, 0x38, file.cutoff);
    // When there are no mini streams, the mini FAT and extra list are given as end of chain with
    // count 0.
    Set32(out, 0x3C, image.miniFatSectors.empty() ? kEnd : image.miniFatSectors[0]);
    Set32(out, 0x40, static_cast<uint32_t>(image.miniFatSectors.size()));
    Set32(out, 0x44, image.difatSectors.empty() ? kEnd : image.difatSectors[0]);
    Set32(out, 0x48, static_cast<uint32_t>(difatCount));
    // Unused header FAT slots are marked free.
    for (size_t k = 0; k < kHeaderFat; ++k)
        Set32(out, 0x4C + 4 * k, k < fatCount ? image.fatSectors[k] : kFree);
    image.bytes = std::move(out);
    return image;
}

OleFile ReadCompoundFile(const std::string& bytes) {
    if (bytes.size() < kSector || std::memcmp(bytes.data(), kSignature, 8) != 0)
        throw std::runtime_error("not a compound file");
    // Only 512-byte sectors are read.
    const uint32_t shift = Get16(bytes, 0x1E);
    if (shift != 9)
        throw std::runtime_error("sectors other than 512 bytes");
    const uint32_t fatCount = Get32(bytes, 0x2C);
    std::vector<uint32_t> fatSectors;
    for (uint32_t k = 0; k < std::min(fatCount, kHeaderFat); ++k)
        fatSectors.push_back(Get32(bytes, 0x4C + 4 * k));
    // Continues from the header's extra-list start, taking 127 numbers per list sector and then
    // the link in its last slot.
    for (uint32_t d = Get32(bytes, 0x44); fatSectors.size() < fatCount;) {
        for (uint32_t k = 0; k < 127 && fatSectors.size() < fatCount; ++k)
            fatSectors.push_back(Get32(bytes, (d + 1) * kSector + 4 * k));
        d = Get32(bytes, (d + 1) * kSector + 127 * 4);
    }
    std::vector<uint32_t> fat;
    for (uint32_t s : fatSectors)
        for (uint32_t k = 0; k < kSector / 4; ++k)
            fat.push_back(Get32(bytes, (static_cast<size_t>(s) + 1) * kSector + 4 * k));
    auto chain = [&](uint32_t start) {
        std::vector<uint32_t> out;
        // Follows the FAT until a value that is not a sector, such as any marker, and stops after
        // more links than the FAT has entries, so a looped chain still ends.
        for (uint32_t s = start; s < fat.size() && out.size() <= fat.size(); s = fat[s])
            out.push_back(s);
        return out;
    };
    // Throws when the file ends before size bytes, and trims the last sector down to size.
    auto readBig = [&](uint32_t start, size_t size) {
        std::string out;
        for (uint32_t s : chain(start)) {
            size_t at = (static_cast<size_t>(s) + 1) * kSector;
            if (at >= bytes.size())
                break;
            out += bytes.substr(at, kSector);
        }
        if (out.size() < size)
            throw std::runtime_error("stream cut short");
        return out.substr(0, size);
    };
    uint32_t dirStart = Get32(bytes, 0x30);
    std::string dir;
    for (uint32_t s : chain(dirStart))
        dir += bytes.substr((static_cast<size_t>(s) + 1) * kSector, kSector);
    std::string miniFatBytes;
    // The mini FAT is read only when the header names a real sector.
    if (Get32(bytes, 0x3C) < fat.size())
        for (uint32_t s : chain(Get32(bytes, 0x3C)))
            miniFatBytes += bytes.substr((static_cast<size_t>(s) + 1) * kSector, kSector);
    const uint32_t cutoff = Get32(bytes, 0x38);

    OleFile file;
    file.keepLinks = true;
    file.cutoff = cutoff;
    const std::string root = dir.substr(0, kEntry);
    // The root entry's data is the mini stream that small streams are cut from.
    const std::string ministream = readBig(Get32(root, 0x74), Get32(root, 0x78));
    for (size_t at = 0; at + kEntry <= dir.size(); at += kEntry) {
        OleEntry e;
        const uint16_t nameBytes = Get16(dir, at + 0x40);
        // nameBytes counts the terminator, so the last two bytes are skipped; at most 31
        // characters are read.
        for (size_t c = 0; c + 2 < nameBytes && c < 62; c += 2)
            e.name += static_cast<char16_t>(Get16(dir, at + c));
        e.type = static_cast<uint8_t>(dir[at + 0x42]);
        e.color = static_cast<uint8_t>(dir[at + 0x43]);
        e.left = static_cast<int32_t>(Get32(dir, at + 0x44));
        e.right = static_cast<int32_t>(Get32(dir, at + 0x48));
        e.child = static_cast<int32_t>(Get32(dir, at + 0x4C));
        std::memcpy(e.clsid.data(), dir.data() + at + 0x50, 16);
        e.stateBits = Get32(dir, at + 0x60);
        std::memcpy(e.times.data(), dir.data() + at + 0x64, 16);
        if (e.type == kTypeStream) {
            const uint32_t start = Get32(dir, at + 0x74);
            const uint32_t size = Get32(dir, at + 0x78);
            if (size < cutoff) {
                // Small streams follow the mini FAT through the mini stream; a mini sector past
                // its end throws.
                for (uint32_t m = start, k = 0; k < Units(size, kMini); ++k) {
                    if (static_cast<size_t>(m) * kMini >= ministream.size())
                        throw std::runtime_error("mini stream cut short");
                    e.data += ministream.substr(static_cast<size_t>(m) * kMini, kMini);
                    m = Get32(miniFatBytes, 4 * static_cast<size_t>(m));
                }
                e.data.resize(size);
            } else {
                e.data = readBig(start, size);
            }
        }
        if (at == 0 || e.type != kTypeEmpty || !file.entries.empty())
            file.entries.push_back(std::move(e));
    }
    // The padding slots at the end are dropped; entries keep their directory indices.
    while (!file.entries.empty() && file.entries.back().type == kTypeEmpty)
        file.entries.pop_back();
    // Paths, and the storage that holds each entry.
    std::function<void(int32_t, const std::string&, int32_t, int)> visit =
        [&](int32_t node, const std::string& prefix, int32_t parent, int depth) {
            // Stops at empty links, at numbers past the array and below depth 64, so looped links
            // end; entries never reached keep an empty path.
            if (node < 0 || static_cast<size_t>(node) >= file.entries.size() || depth > 64)
                return;
            OleEntry& e = file.entries[node];
            e.path = prefix + Latin1(e.name);
            e.parent = parent;
            visit(e.left, prefix, parent, depth + 1);
            visit(e.right, prefix, parent, depth + 1);
            // Only storages are entered, and their children take the storage's path as prefix and
            // the storage as parent.
            if (e.type == kTypeStorage)
                visit(e.child, e.path + "/", node, depth + 1);
        };
    visit(file.entries[0].child, "", 0, 0);
    return file;
}

// The first non-empty entry with that path, or -1 when there is none.
int32_t FindEntry(const OleFile& file, const std::string& path) {
    for (size_t i = 0; i < file.entries.size(); ++i)
        if (file.entries[i].path == path && file.entries[i].type != kTypeEmpty)
            return static_cast<int32_t>(i);
    return -1;
}

void SetFatEntry(OleImage& image, uint32_t sector, uint32_t value) {
    // 128 entries per FAT sector: sector 300 is slot 44 of the third FAT sector. at() throws for a
    // sector the FAT does not cover.
    uint32_t fatSector = image.fatSectors.at(sector / (kSector / 4));
    Set32(image.bytes,
          (static_cast<size_t>(fatSector) + 1) * kSector + (sector % (kSector / 4)) * 4, value);
}

void SetHeaderField(std::string& bytes, size_t offset, uint32_t value) {
    Set32(bytes, offset, value);
}

void SetDirField(OleImage& image, uint32_t entry, size_t offset, uint32_t value) {
    // Four entries per directory sector: entry 6 is the second slot, 128 bytes in, of the second
    // directory sector.
    uint32_t sector = image.directorySectors.at(entry / 4);
    Set32(image.bytes, (static_cast<size_t>(sector) + 1) * kSector + (entry % 4) * kEntry + offset,
          value);
}

} // namespace wd::engine::test::ole
