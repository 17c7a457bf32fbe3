#pragma once
// The list of known viruses: the signature records of table file 1 handed out one by one,
// name and flags, harmless records included (scan functions 6 and 7).
namespace wd::engine {

// first: 1 starts the list again (function 6), 0 goes on (function 7). Status 0 with a
// name, 64 after the last record, 1 on a failure.
void NextVirusName(int first);

// Closes the list's handle of table file 1; the next call starts from the first record.
// False when the close failed.
bool EndVirusList();

} // namespace wd::engine
