// Stands in for the Office document scan until it is built. The removal mode cannot
// remove anything yet: it fails without touching the file or the block's handle. The
// whole-document mode finds no macros: ParamA stays 0 and the status stays as the file
// scan set it.
#include "office_scan.h"

namespace wd::engine {

void ScanOfficeDocument(uint16_t clean, ScanBlock* block) {
    if (clean != 0)
        block->Status = status::kFailed;
}

} // namespace wd::engine
