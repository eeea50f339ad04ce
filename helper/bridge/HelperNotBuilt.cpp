// Operations that are not built yet. Each goes through the one not-built path: it logs the
// NOT IMPLEMENTED marker and answers NO. An area that builds its operations removes its group.

#include "helper/bridge/Helper.h"

#define NOT_BUILT return notBuilt(__func__, __FILE__, __LINE__)

namespace mirovale {

// Drawing into documents.
bool Helper::launchDrawingApp(int) { NOT_BUILT; }
bool Helper::openWord() { NOT_BUILT; }
bool Helper::drawInWord(const MovieValue&) { NOT_BUILT; }
bool Helper::openPowerpoint() { NOT_BUILT; }
bool Helper::drawInPowerpoint(const MovieValue&) { NOT_BUILT; }
bool Helper::openExcel() { NOT_BUILT; }
bool Helper::drawInExcel(const MovieValue&) { NOT_BUILT; }

}  // namespace mirovale
