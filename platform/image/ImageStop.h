#pragma once
// A stop for picture work under way on a thread: code that decodes or encodes a picture for
// someone who may stop waiting (a paste at the program's end) sets a check for its scope, and the
// decoders and encoders ask it between rows, giving up (nothing decoded or encoded) once it says
// stop. Work without a scope is never stopped. The check belongs to the thread that set it; the
// band threads of ParallelBands ask their caller's. The one step that cannot be interrupted, the
// PNG encoder's deflate, is left behind on a thread of its own when a stop comes (PngCodec.cpp).

#include <functional>

namespace mirovale::codec {

using StopCheck = std::function<bool()>;

class StopScope {
 public:
  // The check must answer from any thread (band threads ask it too) and soon.
  explicit StopScope(StopCheck check);
  // The check that held before this scope holds again.
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  StopCheck check_;
  const StopCheck* outer_;
};

// Whether the work on this thread is to stop now.
bool stopAsked();
// The check of this thread (nothing without a scope), for work it hands to other threads.
const StopCheck* currentStopCheck();

// Makes another thread's check this thread's for its scope: a band of its caller's work.
class StopScopeOf {
 public:
  explicit StopScopeOf(const StopCheck* check);
  ~StopScopeOf();
  StopScopeOf(const StopScopeOf&) = delete;
  StopScopeOf& operator=(const StopScopeOf&) = delete;

 private:
  const StopCheck* outer_;
};

}  // namespace mirovale::codec
