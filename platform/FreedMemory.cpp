#include "platform/FreedMemory.h"

#include <malloc.h>

namespace mirovale {

void returnFreedMemory() { malloc_trim(0); }

}  // namespace mirovale
