#pragma once
// The "#clipboard" lines of the movie line protocol: they put on the pasteboard what another
// program would have copied, and show what it holds, on whichever pasteboard the platform chose
// (the X clipboard, or the simulation in memory).
//
//   #clipboard text TEXT       a text; TEXT is XML text ("&#10;" is a line break)
//   #clipboard picture PATH    the picture in the file (PNG, JPEG, GIF, TIFF or BMP)
//   #clipboard files PATH ...  files: paths separated by spaces; a path holding a space is
//                              written as a file URI ("file:///tmp/a%20b.png")
//   #clipboard data TYPE TEXT  a text under a type of that name (a program's private type)
//   #clipboard clear           empties it
//   #clipboard show            one output line per type on offer, in order:
//                              "@clipboard text TEXT", "@clipboard picture WIDTHxHEIGHT",
//                              "@clipboard file PATH" (one per file), "@clipboard data TYPE TEXT";
//                              "@clipboard empty" when nothing is on offer

#include <functional>
#include <string>

#include "platform/Pasteboard.h"

namespace mirovale {

void runClipboardLine(Pasteboard& pasteboard, const std::string& argument,
                      const std::function<void(const std::string& line)>& writeLine);

}  // namespace mirovale
