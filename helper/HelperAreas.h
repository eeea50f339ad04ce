#pragma once
// Every area of the main program's dispatcher, in the order the set-up makes them. The one place
// that knows all the areas: above them, so that the bridge and the areas never include each other.

#include <vector>

#include "helper/bridge/Area.h"

namespace mirovale {

std::vector<AreaMaker> helperAreas();

}  // namespace mirovale
