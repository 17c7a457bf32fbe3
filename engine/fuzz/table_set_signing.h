#pragma once
// Signing for the fuzz targets over hostile table sets: a key made once per run, and the
// signature file the publisher would write for the input's table files, so that the
// loader gets past the signature check and reads the tables themselves.
#include "table_set_input.h"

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

} // namespace wd::engine::fuzz
