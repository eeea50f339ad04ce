/*
 * Copies the name into a zeroed 16-byte buffer, so at most 15 characters and a terminator reach
 * pthread_setname_np.
 */
#include "platform/Thread.h"

#include <pthread.h>

#include <cstring>

namespace mirovale {

void setCurrentThreadName(const char* name) {
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  pthread_setname_np(pthread_self(), cut);
}

}  // namespace mirovale
