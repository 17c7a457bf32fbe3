/*
 * Turns drive map text into drive entries and gives standard diskette geometries by image size.
 * ParseDriveMap cuts each line with Trim and NextWord, reads numbers with ParseNumber and
 * geometry= with ParseGeometry, and replaces *map only when every line is valid. DriveMap::Find
 * then looks up drives for the disk requests.
 */
#include "drive_map.h"

#include <charconv>
#include <sstream>

namespace wd::outside::qrm {
namespace {

// Strips spaces, tabs and carriage returns, so a line ending in CR LF parses like one ending in
// LF; an all-blank string gives an empty view.
std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits off the next blank-separated word of `rest`.
std::string_view NextWord(std::string_view& rest) {
    rest = Trim(rest);
    size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    // The remainder keeps its leading blank, which the next call's Trim removes; with no blank
    // left the whole rest was the word and rest becomes empty.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    return word;
}

bool ParseNumber(std::string_view text, uint64_t max, uint64_t* value) {
    int base = 10;
    // The size check leaves a bare "0x" in base 10, where from_chars stops after the 0 and the end
    // test rejects it; "0x80" becomes 128.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        return false;
    *value = v;
    return true;
}

bool ParseGeometry(std::string_view text, Geometry* g) {
    uint64_t part[3];
    for (int i = 0; i < 3; ++i) {
        // The first two parts end at a slash and the third takes the rest, so "615/4/17" gives
        // 615, 4 and 17, while "1/2/3/4" fails on the third part "3/4".
        size_t slash = i < 2 ? text.find('/') : text.size();
        if (slash == std::string_view::npos)
            return false;
        if (!ParseNumber(text.substr(0, slash), 0xFFFF, &part[i]))
            return false;
        text = i < 2 ? text.substr(slash + 1) : std::string_view();
    }
    // The limits of a BIOS disk call: 10-bit cylinder, 8-bit head, 6-bit sector.
    if (part[0] < 1 || part[0] > 1024 || part[1] < 1 || part[1] > 256 || part[2] < 1 ||
        part[2] > 63)
        return false;
    *g = Geometry{static_cast<uint32_t>(part[0]), static_cast<uint32_t>(part[1]),
                  static_cast<uint32_t>(part[2])};
    return true;
}

} // namespace

const DriveEntry* DriveMap::Find(uint32_t drive) const {
    for (const auto& entry : drives)
        if (entry.drive == drive)
            return &entry;
    return nullptr;
}

bool ParseDriveMap(const std::string& text, DriveMap* map, std::string* error) {
    if (text.size() > kDriveMapMaxSize) {
        *error = "drive map: larger than 64 KiB";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        *error = "drive map: holds a NUL byte; not a text file";
        return false;
    }
    // Built apart from *map so that a failing line leaves the caller's map untouched; empty text
    // gives an empty map and success.
    DriveMap result;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counts every line, blank and comment lines too, so error numbers match the file's own
        // lines.
        ++number;
        auto fail = [&](const std::string& why) {
            *error = "drive map line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::string_view rest = Trim(line);
        if (rest.empty() || rest[0] == '#' || rest[0] == ';')
            continue;
        DriveEntry entry;
        uint64_t value = 0;
        if (!ParseNumber(NextWord(rest), 255, &value))
            return fail("the drive is not a number from 0 to 255");
        entry.drive = static_cast<uint32_t>(value);
        // Find relies on this check: drive numbers stay unique, so its first match is the only
        // one.
        if (result.Find(entry.drive))
            return fail("drive " + std::to_string(entry.drive) + " is mapped twice");
        std::string_view access = NextWord(rest);
        if (access == "rw")
            entry.writable = true;
        else if (access != "ro")
            return fail("access must be \"ro\" or \"rw\"");
        // Options may come in any order and may repeat, the last one winning; the first word that
        // is neither puts rest back, so the path keeps its inner blanks.
        for (;;) {
            std::string_view save = rest;
            std::string_view word = NextWord(rest);
            if (word.substr(0, 9) == "geometry=") {
                if (!ParseGeometry(word.substr(9), &entry.geometry))
                    return fail("geometry must be C/H/S within 1024/256/63");
            } else if (word.substr(0, 6) == "start=") {
                if (!ParseNumber(word.substr(6), 0xFFFFFFFFu, &entry.start))
                    return fail("start must be a sector number");
            } else {
                rest = save;
                break;
            }
        }
        std::string_view path = Trim(rest);
        if (path.empty())
            return fail("no image path");
        entry.path = std::string(path);
        result.drives.push_back(std::move(entry));
    }
    *map = std::move(result);
    return true;
}

bool DisketteGeometry(uint64_t imageSize, Geometry* geometry) {
    static constexpr struct {
        uint64_t size;
        Geometry g;
    } kDiskettes[] = {
        {163840, {40, 1, 8}},   {184320, {40, 1, 9}},   {327680, {40, 2, 8}},
        {368640, {40, 2, 9}},   {737280, {80, 2, 9}},   {1228800, {80, 2, 15}},
        {1474560, {80, 2, 18}}, {2949120, {80, 2, 36}},
    };
    for (const auto& d : kDiskettes) {
        // Only exact sizes match, each being cylinders × heads × sectors × 512: for example 80 × 2
        // × 18 × 512 is 1474560.
        if (d.size == imageSize) {
            *geometry = d.g;
            return true;
        }
    }
    return false;
}

} // namespace wd::outside::qrm
