#pragma once
// TESSARON.DLL of a product folder, called as the console calls it: the tables of the
// same folder, a fresh request and scan block for every call.
#include "wd/engine/records.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace wd::test {

class StagedEngine {
public:
    struct Result {
        uint32_t status = 0;
        std::string name; // the virus name the call gave back
    };

    explicit StagedEngine(const std::filesystem::path& folder);
    // The library and its entry point were found.
    bool loaded() const { return scan_ != nullptr; }
    Result Call(uint32_t function, const std::string& file = {}) const;

private:
    CallScanEngineFn scan_ = nullptr;
    std::string tables_[3];
};

} // namespace wd::test
