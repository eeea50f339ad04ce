#include "platform/image/ImageStop.h"

namespace mirovale::codec {

namespace {

// Each thread's check, kept in the thread rather than handed through every decoder and encoder
// and the callers between: the work's own scope sets it, the codecs only ask.
thread_local const StopCheck* tCheck = nullptr;

}  // namespace

StopScope::StopScope(StopCheck check) : check_(std::move(check)), outer_(tCheck) { tCheck = &check_; }

StopScope::~StopScope() { tCheck = outer_; }

bool stopAsked() { return tCheck && *tCheck && (*tCheck)(); }

const StopCheck* currentStopCheck() { return tCheck; }

StopScopeOf::StopScopeOf(const StopCheck* check) : outer_(tCheck) { tCheck = check; }

StopScopeOf::~StopScopeOf() { tCheck = outer_; }

}  // namespace mirovale::codec
