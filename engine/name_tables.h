#pragma once
// The name tables of the vandal checks, step 848 of the initialisation and scan
// function 15.
namespace wd::engine {

int LoadNameTables();

} // namespace wd::engine
