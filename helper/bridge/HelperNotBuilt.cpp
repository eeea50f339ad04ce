// Operations that are not built yet. Each goes through the one not-built path: it logs the
// NOT IMPLEMENTED marker and answers NO. An area that builds its operations removes its group.

#include "helper/bridge/Helper.h"

#define NOT_BUILT return notBuilt(__func__, __FILE__, __LINE__)

namespace mirovale {

// None at present.

}  // namespace mirovale
