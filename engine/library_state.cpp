/*
 * Holds the one library state and sets the current block's status.
 */
#include "library_state.h"

namespace wd::engine {

LibraryState Library;

void SetStatus(uint32_t value) {
    if (Library.CurrentBlock)
        Library.CurrentBlock->Status = value;
}

} // namespace wd::engine
