#pragma once
// Names of the program's own threads, "<area>:<role>" of at most 15 characters, as debuggers and
// `top -H` show them.

namespace mirovale {

// Names the calling thread; longer names are cut to 15 characters.
void setCurrentThreadName(const char* name);

}  // namespace mirovale
