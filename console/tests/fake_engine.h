#pragma once
// The test engine loaded into the test program itself, from the program's own folder,
// so that the console's binding calls it as it calls the real one. Each object writes
// the engine's fixture afresh and reads back the calls it logged.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_env.h"

namespace wd::test {

class FakeEngine {
public:
    using Names = std::vector<std::pair<std::string, uint32_t>>;

    // Loads the engine on first use; the test fails when it cannot.
    FakeEngine();
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    // The virus list the engine serves, and the status that ends it.
    void Serve(const Names& names, uint32_t listEnd = 64);
    // How many times a scan function was called since this object was made.
    int Calls(uint32_t function) const;

private:
    TempDir dir_;
};

// Count names, "V00000" upwards, with no flags.
FakeEngine::Names NumberedNames(int count);

} // namespace wd::test
