#include "platform/Ending.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <optional>
#include <thread>

#include "platform/Log.h"
#include "platform/Thread.h"

namespace mirovale::ending {

namespace {

std::mutex& handlerMutex() {
  static std::mutex mutex;
  return mutex;
}

Handler& currentHandler() {
  static Handler handler;
  return handler;
}

// A request that came before any handler was set, under handlerMutex(): the program is still
// starting, and must end as soon as it can. Kept only in a program that watches the end signals.
std::optional<std::string>& pendingReason() {
  static std::optional<std::string> reason;
  return reason;
}

bool& keepsEarlyRequests() {
  static bool keeps = false;
  return keeps;
}

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

void waitForSignals(sigset_t set) {
  setCurrentThreadName("sig:wait");
  bool asked = false;
  while (true) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (asked) {
      // The orderly end is taking too long for whoever sent this one: end as the signal does.
      LOG_W("Received %s again: ending at once", signalName(signal));
      struct sigaction action = {};
      action.sa_handler = SIG_DFL;
      sigaction(signal, &action, nullptr);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signal);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(signal);
      continue;
    }
    asked = true;
    request(std::string("received ") + signalName(signal));
  }
}

}  // namespace

void watchSignals() {
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    keepsEarlyRequests() = true;
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t set = endSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Detached: it waits for as long as the process lives.
  std::thread(waitForSignals, set).detach();
}

void setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  currentHandler() = std::move(handler);
  if (currentHandler() && pendingReason()) {
    currentHandler()(*pendingReason());
    pendingReason().reset();
  }
}

void request(const std::string& reason) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  if (currentHandler()) currentHandler()(reason);
  else if (keepsEarlyRequests() && !pendingReason()) pendingReason() = reason;
}

}  // namespace mirovale::ending
