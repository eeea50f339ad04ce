#pragma once
// A child process that a test steers through the moments of its work: the child tells each moment
// it reaches and waits there until the test lets it go on or kills it, so that a kill falls
// exactly where the test wants it, however loaded the machine.

#include <sys/types.h>

#include <functional>

namespace mirovale::test {

class SteeredChild {
 public:
  // Forks; the child runs `body` and ends with the code it answers, never returning into the test.
  explicit SteeredChild(const std::function<int()>& body);
  // Kills the child when it is still there.
  ~SteeredChild();
  SteeredChild(const SteeredChild&) = delete;
  SteeredChild& operator=(const SteeredChild&) = delete;

  // In the child: tells the test that a moment has come and waits until let go on. Only
  // async-signal-safe calls, so a signal handler may call it.
  static void reached();

  bool started() const { return pid_ > 0; }
  // Waits for the child's next moment; false when it ended instead.
  bool nextMoment();
  // Lets the child go on from the moment it waits at.
  void goOn();
  // Ends the child with SIGKILL where it is, and reaps it.
  void kill();
  // Lets the child go on through every moment left; its exit code (-1 when a signal ended it).
  int finish();

 private:
  pid_t pid_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
};

}  // namespace mirovale::test
