#pragma once
// Faults and moments at the kernel's door, for a child process of a test: a seccomp filter cannot
// be taken back, so only a process that ends with its test case may set one. Each holds for the
// thread that sets it and every thread that thread starts afterwards.

#include <functional>

namespace mirovale::test {

// A file system without unnamed files: open with O_TMPFILE fails with EOPNOTSUPP, as on one
// that has none. False when the filter could not be set.
bool refuseUnnamedFiles();

// Every rename stops before it happens: `onRename` runs in the SIGSYS handler instead, and the
// rename fails should the handler return. It may only call async-signal-safe functions. False
// when the filter could not be set.
bool trapRenames(void (*onRename)());

// Every open waits before it happens while `onOpen` runs with the name asked for (as given, so
// relative to its folder for openat), on a thread of its own that the filter does not hold; then
// the open goes on as asked. False when the filter could not be set.
bool watchOpens(std::function<void(const char* name)> onOpen);

}  // namespace mirovale::test
