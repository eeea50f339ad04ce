#include "helper/capture/Lion.h"

namespace mirovale {

bool gIsLion = false;

}  // namespace mirovale
