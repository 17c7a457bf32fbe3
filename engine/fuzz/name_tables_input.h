#pragma once
// How the name and macro tables' fuzz target reads its input, shared with the program
// that writes its seeds: a mode byte, then wddrv1.oxv, wddrv2.oxv, wddrv1.oxd and the
// data searched, each a 32-bit little-endian length and its bytes.
#include "table_set_input.h"

namespace wd::engine::fuzz {

enum NameTablesMode : uint8_t {
    kNames1 = 1,     // wddrv1.oxv is there
    kNames2 = 2,     // wddrv2.oxv is there
    kMacros = 4,     // wddrv1.oxd is there
    kWrongProof = 8, // the signature file's hash of wddrv1.oxv is not its own
    kCleanRawScan = 16,
};

struct NameTablesInput {
    uint8_t mode = 0;
    std::string names1, names2, macros, data;
};

inline bool ParseNameTablesInput(const uint8_t* bytes, size_t size, NameTablesInput& in) {
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + size;
    if (p == end)
        return false;
    in.mode = *p++;
    return TakeChunk(p, end, in.names1) && TakeChunk(p, end, in.names2) &&
           TakeChunk(p, end, in.macros) && TakeChunk(p, end, in.data);
}

inline std::string WriteNameTablesInput(const NameTablesInput& in) {
    std::string out(1, static_cast<char>(in.mode));
    for (const std::string* chunk : {&in.names1, &in.names2, &in.macros, &in.data}) {
        uint32_t n = static_cast<uint32_t>(chunk->size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(n >> (8 * i)));
        out += *chunk;
    }
    return out;
}

} // namespace wd::engine::fuzz
