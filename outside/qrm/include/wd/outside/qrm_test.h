#pragma once
// Test hooks of the stand-in scanning engine QRMNT.DLL.
//
// The stand-in exports these functions beside CALLHANDLEREQUEST so that tests can
// watch and steer it: a log of every request in order, requests that fail or reads
// that come back short on purpose, and counts of what is still open. A test that
// links QRMNT.DLL calls them directly; a test that has the engine shell load it finds
// the loaded library with wd::platform::GetModuleHandle("QRMNT.DLL") and resolves
// them with GetProcAddress and the pointer types below.
//
// The hooks share the engine's one lock; they may be called between requests, never
// from inside a host callback of a request that is still running.
#include <cstddef>
#include <cstdint>

extern "C" {

// One request as the engine received it, and the error it answered with.
struct QrmLogEntry {
    int32_t Code;
    int32_t Error; // the engine's own answer, before any host callback ran
    intptr_t P[5]; // P1 to P5 as they came in
};

// Requests logged since the last QrmTestReset or QrmTestLogClear. The log keeps the
// most recent QRM_LOG_CAPACITY entries; QrmTestLogTotal counts all of them.
#define QRM_LOG_CAPACITY 65536
size_t QrmTestLogCount(void);
size_t QrmTestLogTotal(void);
// Copies entry `index` (0 = oldest kept) into `out`; 0 when there is no such entry.
int QrmTestLogEntry(size_t index, QrmLogEntry* out);
void QrmTestLogClear(void);

// The k-th request with `code` from now on (k = 1: the next one) fails with `error`
// (0 picks 31, a general failure) without being carried out. Faults for the same code
// stack: QrmTestFailNth(1, 1, 0) and QrmTestFailNth(1, 3, 0) fail the next and the
// third open. Requests of 1000 and above pass to the host and cannot be failed here.
void QrmTestFailNth(int32_t code, int32_t k, int32_t error);

// The k-th read request (code 20) from now on reads at most `count` bytes and answers
// success with the shorter count, as at the end of a file.
void QrmTestShortRead(int32_t k, int32_t count);

// Engine handles still open, and blocks of engine memory (request 100) not yet freed.
size_t QrmTestLiveHandles(void);
size_t QrmTestLiveBlocks(void);

// Closes every handle, frees every block, forgets the files remembered for reopening,
// drops pending faults, clears the log and rereads the memory image and drive map
// settings at their next use. Never call it while a library still holds engine handles
// or memory that it will use again.
void QrmTestReset(void);

using QrmTestLogCountFn = size_t (*)(void);
using QrmTestLogEntryFn = int (*)(size_t, QrmLogEntry*);
using QrmTestLogClearFn = void (*)(void);
using QrmTestFailNthFn = void (*)(int32_t, int32_t, int32_t);
using QrmTestShortReadFn = void (*)(int32_t, int32_t);
using QrmTestLiveCountFn = size_t (*)(void);
using QrmTestResetFn = void (*)(void);

} // extern "C"
