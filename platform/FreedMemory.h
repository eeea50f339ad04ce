#pragma once
// Memory freed by large, rare work (a clipboard transfer of megabytes) is handed back to the
// system at once: malloc keeps freed blocks in its heaps for reuse, and after a transfer of tens
// of megabytes they would stay resident as long as the program runs. Any thread.

#include <cstddef>
#include <string>

namespace mirovale {

// Work on less than this leaves too little behind to be worth handing back.
constexpr std::size_t kLargeTransferBytes = std::size_t{1} << 20;

// Room reserved at once for a large transfer whose size is not known before its end (a movie
// line, a clipboard answer in pieces). Reserved room is no memory until it is written, while
// growing by doubling writes each byte again into fresh memory at every step, which costs more
// time than the transfer itself; a reservation this large also leaves room for what is made of
// the data in its own memory (an event's markup). A longer transfer grows from there.
constexpr std::size_t kLargeTransferReserveBytes = std::size_t{64} << 20;

// Reserves kLargeTransferReserveBytes in `buffer` (or `bytes`, when more), asking for the room to
// be backed by huge pages as it is written: the first write to fresh memory takes a fault per
// page, which for megabytes costs more than the copying itself (11 MB: 85 ms in 4 KiB pages,
// 14 ms in 2 MiB ones on the development machine). Room never written stays no memory.
void reserveLargeTransfer(std::string& buffer, std::size_t bytes = 0);

// Hands back the written pages of a large buffer's room past its contents, the buffer staying as
// it is: data decoded in its own memory (Base64, XML text) leaves behind pages that its longer
// form wrote, which would stay resident for as long as the data is kept. Read again, the room
// is zeros.
void releaseUnusedRoom(std::string& buffer);

// Hands the free memory of every heap back to the system; takes a moment, so only after large
// work, never on its way.
void returnFreedMemory();

}  // namespace mirovale
