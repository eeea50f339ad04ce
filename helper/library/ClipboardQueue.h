#pragma once
// The movie's clipboard commands, in its order. A paste may have to wait for another program, and
// then for the making of what it found (a picture made a PNG and written); while it waits, the
// clipboard commands after it wait too, so that each sees the pasteboard and sends its events as
// if those before it had run at once. The movie's other calls go on meanwhile, and the paste's
// events follow when its read and its work have finished. Main thread only.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FreedMemory.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"

namespace mirovale {

class ClipboardQueue : public std::enable_shared_from_this<ClipboardQueue> {
 public:
  using Command = std::function<bool()>;
  using Finish = std::function<bool(Pasteboard::Found)>;
  // Work for another thread, and what the main thread does once it has finished (the paste's
  // events and answer).
  using Then = std::function<bool()>;
  using Work = std::function<Then()>;

  // Commands that may wait behind a paste; the next one is refused (W, NO). A paste waits a few
  // seconds at most, and a movie does not send this many clipboard commands in that time unless
  // it has stopped waiting for their events.
  static constexpr std::size_t kMaxWaiting = 100;
  // At the end of input a paste still waiting (its read, then its work) gets this long to finish.
  // Longer delays the end beyond 2 s (a stopped work ends within about a tenth of a second, the
  // rest of the end takes a few more); a paste from a program that answers at all, of a picture
  // of a few megapixels, finishes well within it.
  static constexpr double kEndingGraceSeconds = 1.5;

  ClipboardQueue(RunLoop& loop, Pasteboard& pasteboard);
  // Gives up a paste still waiting, its work stopped and waited for.
  ~ClipboardQueue();
  ClipboardQueue(const ClipboardQueue&) = delete;
  ClipboardQueue& operator=(const ClipboardQueue&) = delete;

  // Runs the command on the argument at once and answers its answer, unless a paste waits: then
  // it runs on the argument, kept until then, once that paste and the commands before it have,
  // and the answer is YES. The argument is handed to the command. `name` is the event's, for
  // the log.
  template <typename Argument, typename Run>
  bool submit(const std::string& name, Argument argument, Run run) {
    if (!waiting()) {
      running_ = name;
      bool answer = run(std::move(argument));
      // A copy or paste may have freed the megabytes of its data.
      returnFreedMemory();
      return answer;
    }
    return enqueue(name, [argument = std::move(argument), run]() mutable { return run(std::move(argument)); });
  }
  // Within a command: reads the first of the candidates on offer, and `finish` makes the paste of
  // what was found, answering the paste's answer. A read that has finished by the time the
  // pasteboard returns is pasted at once; otherwise the paste waits, YES is answered, and its
  // answer is logged when it ends.
  bool paste(std::vector<std::string> candidates, Finish finish);
  // Within a paste's `finish`: its work goes on on a thread of its own ("clip:paste"), and the
  // paste waits for it as for its read; answers YES. The work runs with a stop check
  // (ImageStop.h, which the picture decoders and encoders ask between rows) that says stop once
  // the program ends; the `Then` it answers runs on the main thread, unless the program ended
  // first.
  bool finishInBackground(Work work);
  bool waiting() const { return read_ != nullptr || work_ != nullptr; }
  // End of input: a paste still waiting gets kEndingGraceSeconds more, then is given up (its read
  // finds nothing; its work is stopped).
  void limitWait();
  // The program is ending: a paste still waiting is given up (its work stopped and waited for)
  // and the commands waiting are not run, each with a W line.
  void abandon();
  // For tests: work started while held waits before it begins until it is no longer held or is
  // stopped, as a picture that takes long to make would keep it busy.
  void holdWork(bool hold);

 private:
  // A read of the pasteboard, finished on another thread and taken on the main thread.
  struct Read;
  // A paste's work on its thread.
  struct Job;
  bool enqueue(const std::string& name, Command command);
  void readFinished(const std::shared_ptr<Read>& read);
  void workFinished(const std::shared_ptr<Job>& job);
  // Stops the work under way and waits for its thread; its Then is not run.
  void stopWork();
  // The paste has ended: its answer logged, the commands waiting run.
  void pasteEnded(bool answer);
  void runWaiting();
  void cancelGraceTimer();

  RunLoop& loop_;
  Pasteboard& pasteboard_;
  // The paste waiting for its read or its work, and the commands waiting behind it.
  std::shared_ptr<Read> read_;
  std::shared_ptr<Job> work_;
  std::string readName_;
  // Shared with the work's threads (holdWork).
  struct Hold;
  std::shared_ptr<Hold> hold_;
  std::deque<std::pair<std::string, Command>> waiting_;
  std::string running_;
  std::optional<RunLoop::TimerId> graceTimer_;
};

}  // namespace mirovale
