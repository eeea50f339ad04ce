#include "support/SyscallFaults.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <thread>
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

// Sets the filter on this thread and the threads it starts afterwards: what seccomp answers (the
// listener's descriptor with SECCOMP_FILTER_FLAG_NEW_LISTENER), -1 when it could not be set.
long install(Program program, unsigned flags = 0) {
  program.push_back(answer(SECCOMP_RET_ALLOW));
  sock_fprog fprog = {static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &fprog);
}

// The open calls of this machine, each with the place of its path among the arguments.
std::vector<std::pair<long, int>> openCalls() {
  std::vector<std::pair<long, int>> calls = {{SYS_openat, 1}};
#ifdef SYS_open
  calls.push_back({SYS_open, 0});
#endif
  return calls;
}

void (*renameHandler)() = nullptr;

void onSigsys(int) {
  if (renameHandler) renameHandler();
}

}  // namespace

bool refuseUnnamedFiles() {
  Program program = forThisMachine();
  // The flags follow the path; their low 32 bits hold O_TMPFILE.
  auto flagsAt = [](int argument) { return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * argument); };
  for (auto [call, path] : openCalls()) {
    program.insert(program.end(), {
        unlessEqual(static_cast<unsigned>(call), 5),
        load(flagsAt(path + 1)),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_TMPFILE),
        unlessEqual(O_TMPFILE, 1),
        answer(SECCOMP_RET_ERRNO | EOPNOTSUPP),
        load(offsetof(seccomp_data, nr)),
    });
  }
  return install(program) == 0;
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
  return install(program) == 0;
}

bool watchOpens(std::function<void(const char* name)> onOpen) {
  // The thread that answers starts before the filter is set, so that its own opens go through.
  std::promise<int> listening;
  std::thread([onOpen = std::move(onOpen), listener = listening.get_future()]() mutable {
    int fd = listener.get();
    auto calls = openCalls();
    while (fd >= 0) {
      seccomp_notif request = {};
      if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The caller waits meanwhile: its path is still where it points, in this process.
      auto call = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == request.data.nr; });
      if (call != calls.end()) onOpen(reinterpret_cast<const char*>(request.data.args[call->second]));
      seccomp_notif_resp response = {};
      response.id = request.id;
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }).detach();
  Program program = forThisMachine();
  for (auto [call, path] : openCalls()) {
    program.insert(program.end(), {unlessEqual(static_cast<unsigned>(call), 1), answer(SECCOMP_RET_USER_NOTIF)});
  }
  long listener = install(program, SECCOMP_FILTER_FLAG_NEW_LISTENER);
  listening.set_value(static_cast<int>(listener));
  return listener >= 0;
}

}  // namespace mirovale::test
