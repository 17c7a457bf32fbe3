#pragma once
// Reads a built table set back for the publisher: a stable text dump, and a check that
// reports every fault it finds instead of stopping at the first.
#include "table_builder.h"

#include <string>
#include <vector>

namespace wd::tables {

struct ReadReport {
    std::string dump;
    std::vector<std::string> problems;
};

// key: the publisher's public key, or null to leave the signature file unchecked.
ReadReport ReadTableSet(const TableSetFiles& files, const PublicKey* key);

bool LoadTableSet(const std::filesystem::path& folder, TableSetFiles& files, std::string& error);

} // namespace wd::tables
