#include "support/SyscallFaults.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace mirovale::test {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

using Program = std::vector<sock_filter>;

sock_filter load(unsigned offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter answer(unsigned value) { return BPF_STMT(BPF_RET | BPF_K, value); }
// Skips the next `skip` instructions unless the accumulator equals the value.
sock_filter unlessEqual(unsigned value, unsigned char skip) { return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip); }

// The program's own machine only; anything else is let through. Leaves the call's number loaded.
Program forThisMachine() {
  return {load(offsetof(seccomp_data, arch)), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
          answer(SECCOMP_RET_ALLOW), load(offsetof(seccomp_data, nr))};
}

bool install(Program program) {
  program.push_back(answer(SECCOMP_RET_ALLOW));
  sock_fprog fprog = {static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

void (*renameHandler)() = nullptr;

void onSigsys(int) {
  if (renameHandler) renameHandler();
}

}  // namespace

bool refuseUnnamedFiles() {
  Program program = forThisMachine();
  // The flags are open's second argument and openat's third; their low 32 bits hold O_TMPFILE.
  auto flagsAt = [](int argument) { return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * argument); };
  std::vector<std::pair<long, int>> calls = {{SYS_openat, 2}};
#ifdef SYS_open
  calls.push_back({SYS_open, 1});
#endif
  for (auto [call, argument] : calls) {
    program.insert(program.end(), {
        unlessEqual(static_cast<unsigned>(call), 5),
        load(flagsAt(argument)),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_TMPFILE),
        unlessEqual(O_TMPFILE, 1),
        answer(SECCOMP_RET_ERRNO | EOPNOTSUPP),
        load(offsetof(seccomp_data, nr)),
    });
  }
  return install(program);
}

bool trapRenames(void (*onRename)()) {
  renameHandler = onRename;
  struct sigaction action = {};
  action.sa_handler = onSigsys;
  if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
  Program program = forThisMachine();
  std::vector<long> calls = {SYS_renameat, SYS_renameat2};
#ifdef SYS_rename
  calls.push_back(SYS_rename);
#endif
  for (long call : calls) {
    program.insert(program.end(), {unlessEqual(static_cast<unsigned>(call), 1), answer(SECCOMP_RET_TRAP)});
  }
  return install(program);
}

}  // namespace mirovale::test
