// The Word 97 macro table and the Excel scanners are not built yet: the Word 97 scan
// leaves the document to the VBA project scan, and the Excel ones find nothing.
#include "office_scanners.h"

namespace wd::engine {

int8_t ScanWord97Macros(DocumentContext&) {
    return -5;
}

int8_t ScanExcel95Modules(DocumentContext&) {
    return -5;
}

int8_t ScanBookStream(DocumentContext&, int32_t, uint32_t) {
    return -3;
}

} // namespace wd::engine
