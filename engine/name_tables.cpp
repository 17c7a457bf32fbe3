#include "name_tables.h"

namespace wd::engine {

// The name-table loader is not built yet: its step fails.
int LoadNameTables() {
    return 0;
}

} // namespace wd::engine
