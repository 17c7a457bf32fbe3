#pragma once
// Table sets for the engine's tests, built by the table compiler at run time and signed
// with a key the tests make themselves.
#include "fake_engine.h"
#include "table_builder.h"

#include <string>

namespace wd::engine::test {

// A key pair made once per process; its public key becomes the library's publisher key.
const tables::KeyPair& TestKey();

// A small set: a three-byte scan module and the given number of signatures (keys spread
// so that the tree has depth, two of them sharing a key).
tables::TableSource SmallSource(size_t signatures = 6);

// Builds with the test key (unless the options name another) and stops the test on error.
tables::TableSetFiles BuildSet(const tables::TableSource& source,
                               tables::BuildOptions options = {});

// Puts the files where ScanCall looks for them.
void InstallSet(const tables::TableSetFiles& files, const ScanCall& call = ScanCall());

// Fresh library state, fake engine and publisher key for each test.
void ResetEngineForTest();

// Makes a call the one in progress, as the dispatcher does, for tests that drive the
// library's routines directly; the library is between calls again when it goes.
class DirectCall {
public:
    explicit DirectCall(ScanCall& call);
    ~DirectCall();
    DirectCall(const DirectCall&) = delete;
    DirectCall& operator=(const DirectCall&) = delete;
};

// Loads a set into the library as function 0 would, with the macro and name tables'
// steps standing in as done; answers the block's status.
uint32_t LoadForSearch(const tables::TableSetFiles& files);

} // namespace wd::engine::test
