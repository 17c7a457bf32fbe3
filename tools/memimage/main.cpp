// memimage: writes a DOS memory image for the stand-in engine's memory requests.
//
//   memimage [--size BYTES] [--kb KB] [--chain SEG] [--list SEG:OFF]
//            [--block OWNER:PARAGRAPHS[:psp]]... [--break INDEX:loop|ffff|back]
//            [--pattern SEG:OFF:HEXBYTES]... OUT
//
// Numbers are decimal or 0x-hex. --chain lays the --block list from that segment on and
// points the list of lists (default 0070:0026) at it; --break spoils one block of it.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wd/tools/dos_memory_image.h"

namespace {

using namespace wd::tools;

uint32_t Number(std::string_view text, uint32_t max) {
    int base = 10;
    // The 0x prefix is stripped only when digits follow it, so "0x" on its own is parsed as
    // decimal, stops at the "x" and is refused by the leftover check below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // The whole text must be consumed. Example: "0x1F" is parsed as "1F" in base 16 to give 31,
    // while "12ab" stops early and throws, and so does any value above `max`.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > max)
        throw std::invalid_argument("not a number up to " + std::to_string(max) + ": " +
                                    std::string(text));
    return v;
}

// Each separator starts a new part, so "a::b" gives three parts with an empty one in the middle,
// text without the separator gives one part, and an empty string gives one empty part.
std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(at, start);
        // When no separator is left, npos minus start still exceeds what remains, so substr takes
        // the rest of the string.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

// Takes two digits per byte, and each pair goes back through Number as "0x.." capped at 0xFF.
// Example: "CD21" gives {0xCD, 0x21}, and an empty string gives no bytes.
std::vector<uint8_t> Hex(const std::string& text) {
    if (text.size() % 2 != 0)
        throw std::invalid_argument("odd number of hex digits: " + text);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(Number("0x" + text.substr(i, 2), 0xFF)));
    return bytes;
}

int Usage() {
    std::fputs(
        "usage: memimage [--size BYTES] [--kb KB] [--chain SEG] [--list SEG:OFF]\n"
        "                [--block OWNER:PARAGRAPHS[:psp]]... [--break INDEX:loop|ffff|back]\n"
        "                [--pattern SEG:OFF:HEXBYTES]... OUT\n",
        stderr);
    // Misuse exits with 2, apart from the 1 that main returns for thrown errors.
    return 2;
}

// Reads every argument first, then builds in a fixed order: BIOS word, chain, breaks, list of
// lists, patterns, and last the file. Patterns come after the chain, so they overwrite any control
// block or BIOS bytes they overlap.
int Run(int argc, char** argv) {
    uint32_t size = kFullMemory;
    std::optional<uint32_t> kb;
    std::optional<uint16_t> chain;
    // This default place is used only when --chain is given and --list is not.
    uint16_t listSeg = 0x0070, listOff = 0x0026;
    std::vector<MemoryBlock> blocks;
    std::vector<std::pair<size_t, ChainFault>> breaks;
    std::vector<std::vector<std::string>> patterns;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument by advancing `i`, so the loop does not see it again as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--size") {
            // Only the 1 MiB cap is checked here; the constructor checks the paragraph multiple
            // and the 0x500 minimum.
            size = Number(value(), kFullMemory);
        } else if (arg == "--kb") {
            kb = Number(value(), 0xFFFF);
        } else if (arg == "--chain") {
            chain = static_cast<uint16_t>(Number(value(), 0xFFFF));
        } else if (arg == "--list") {
            auto p = Split(value(), ':');
            if (p.size() != 2)
                throw std::invalid_argument("--list takes SEG:OFF");
            listSeg = static_cast<uint16_t>(Number(p[0], 0xFFFF));
            listOff = static_cast<uint16_t>(Number(p[1], 0xFFFF));
        } else if (arg == "--block") {
            auto p = Split(value(), ':');
            // Three fields are accepted only when the third is exactly "psp".
            if (p.size() < 2 || p.size() > 3 || (p.size() == 3 && p[2] != "psp"))
                throw std::invalid_argument("--block takes OWNER:PARAGRAPHS[:psp]");
            blocks.push_back({static_cast<uint16_t>(Number(p[0], 0xFFFF)),
                              static_cast<uint16_t>(Number(p[1], 0xFFFF)), p.size() == 3});
        } else if (arg == "--break") {
            auto p = Split(value(), ':');
            if (p.size() != 2)
                throw std::invalid_argument("--break takes INDEX:loop|ffff|back");
            // Any word other than the three known ones reaches the throw arm, so `f` is always a
            // known fault.
            ChainFault f = p[1] == "loop"   ? ChainFault::Loop
                           : p[1] == "ffff" ? ChainFault::SizeFFFF
                           : p[1] == "back" ? ChainFault::Backward
                                            : throw std::invalid_argument("unknown break " + p[1]);
            // The index is only range-checked to 16 bits here; whether it names a laid block is
            // left to BreakChain.
            breaks.emplace_back(Number(p[0], 0xFFFF), f);
        } else if (arg == "--pattern") {
            auto p = Split(value(), ':');
            if (p.size() != 3)
                throw std::invalid_argument("--pattern takes SEG:OFF:HEXBYTES");
            // Pattern fields stay as text and are parsed only after the image exists.
            patterns.push_back(p);
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            out = arg;
        } else {
            return Usage();
        }
    }
    if (out.empty())
        return Usage();
    DosMemoryImage image(size);
    // Without --kb this is min(size, 640 KiB) / 1024. Example: 1 MiB gives 640 and 0x50000 bytes
    // gives 320.
    image.SetConventionalKb(
        static_cast<uint16_t>(kb.value_or(std::min(size, kConventionalMemory) / 1024)));
    if (chain) {
        auto mcbs = LayChain(image, *chain, blocks);
        // Breaks are applied in command-line order after the whole chain is laid, so a later break
        // at the same index overwrites an earlier one.
        for (auto [index, fault] : breaks)
            BreakChain(image, mcbs, index, fault);
        image.SetListOfLists(listSeg, listOff, *chain);
    } else if (!blocks.empty() || !breaks.empty()) {
        throw std::invalid_argument("--block and --break need --chain");
    }
    // Pattern numbers and hex are parsed only now, so a bad one throws after the image is built
    // but before anything is written.
    for (const auto& p : patterns)
        image.Poke(static_cast<uint16_t>(Number(p[0], 0xFFFF)),
                   static_cast<uint16_t>(Number(p[1], 0xFFFF)), Hex(p[2]));
    image.Write(out);
    return 0;
}

} // namespace

// Any std::exception from parsing or building becomes a "memimage:" line on stderr and exit 1, and
// no file is written.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memimage: %s\n", e.what());
        return 1;
    }
}
