/*
 * Names the calling thread, cut to the 15 bytes Linux allows before the terminator.
 */
#include <pthread.h>

#include <cstring>
#include <string>

#include "platform/Threads.h"

namespace mirovale {

void setCurrentThreadName(const char* name) {
  std::string cut(name, strnlen(name, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace mirovale
