// Operations that are not built yet. Each goes through the one not-built path: it logs the
// NOT IMPLEMENTED marker and answers NO. An area that builds its operations removes its group.

#include "helper/bridge/Helper.h"

#define NOT_BUILT return notBuilt(__func__, __FILE__, __LINE__)

namespace mirovale {

// Drawing into documents.
bool Helper::openPages() { NOT_BUILT; }
bool Helper::drawInPages(const MovieValue&) { NOT_BUILT; }
bool Helper::openKeynote() { NOT_BUILT; }
bool Helper::drawInKeynote(const MovieValue&) { NOT_BUILT; }
bool Helper::openNumbers() { NOT_BUILT; }
bool Helper::drawInNumbers(const MovieValue&) { NOT_BUILT; }

}  // namespace mirovale
