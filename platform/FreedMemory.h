#pragma once
// Memory freed by large, rare work (a clipboard transfer of megabytes) is handed back to the
// system at once: malloc keeps freed blocks in its heaps for reuse, and after a transfer of tens
// of megabytes they would stay resident as long as the program runs. Any thread.

#include <cstddef>

namespace mirovale {

// Work on less than this leaves too little behind to be worth handing back.
constexpr std::size_t kLargeTransferBytes = std::size_t{1} << 20;

// Hands the free memory of every heap back to the system; takes a moment, so only after large
// work, never on its way.
void returnFreedMemory();

}  // namespace mirovale
