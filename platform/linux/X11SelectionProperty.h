#pragma once
// Window properties as the selection protocol moves data in them, shared by the clipboard's
// owner and its reader.

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mirovale {

struct PropertyPiece {
  Atom type = None;
  int format = 8;
  // The items as they travel: format 32 items as 4 bytes each, 16 as 2, in this machine's order.
  std::string bytes;
};

// Reads a property of the window whole and, with `remove`, deletes it; a piece of type None when
// there is no such property. Nothing when it holds more than maxBytes (then it is left in place).
std::optional<PropertyPiece> takeProperty(Display* display, Window window, Atom property, std::size_t maxBytes,
                                         bool remove = true);

// The 32-bit items of a property's bytes (atoms, times), at most `max` of them.
std::vector<Atom> atomsOfProperty(const std::string& bytes, std::size_t max);
// Writes 32-bit items (atoms, a time, a size) as Xlib takes them.
void changeProperty32(Display* display, Window window, Atom property, Atom type, const std::vector<Atom>& items);

// Names of atoms; an atom the server does not know has an empty name.
std::string atomName(Display* display, Atom atom);
std::vector<std::string> atomNames(Display* display, const std::vector<Atom>& atoms);

}  // namespace mirovale
