#pragma once
// Faults at the kernel's door, for a child process of a test: a seccomp filter cannot be taken
// back, so only a process that ends with its test case may set one. Each holds for every thread
// the process starts afterwards.

namespace mirovale::test {

// A file system without unnamed files: open with O_TMPFILE fails with EOPNOTSUPP, as on one
// that has none. False when the filter could not be set.
bool refuseUnnamedFiles();

// Every rename stops before it happens: `onRename` runs in the SIGSYS handler instead, and the
// rename fails should the handler return. It may only call async-signal-safe functions. False
// when the filter could not be set.
bool trapRenames(void (*onRename)());

}  // namespace mirovale::test
