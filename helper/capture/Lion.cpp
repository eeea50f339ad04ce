#include "helper/capture/Lion.h"

bool gIsLion = false;
