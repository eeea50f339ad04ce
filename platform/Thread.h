#pragma once
// Names the calling thread, as debuggers and `ps -L` show it: `<area>:<role>`, at most 15
// characters (longer names are cut).

namespace mirovale {

void setCurrentThreadName(const char* name);

}  // namespace mirovale
