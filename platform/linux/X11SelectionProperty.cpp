/*
 * Helpers that move selection data through window properties. takeProperty reads a property in two
 * requests, first only its size and then all of it, and turns Xlib's short and long items into the
 * 2- and 4-byte items they are on the wire. atomsOfProperty reads those 4-byte items back,
 * changeProperty32 writes a list of atoms as longs, and atomName and atomNames look names up on
 * the server.
 */
#include "platform/linux/X11SelectionProperty.h"

#include <cstdint>
#include <cstring>

namespace mirovale {

std::optional<PropertyPiece> takeProperty(Display* display, Window window, Atom property, std::size_t maxBytes,
                                         bool remove) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // First only the size, then all of it at once (deleted as it is read).
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  if (data) XFree(data);
  // A type of None means there is no such property, which gives an empty piece rather than a
  // failure.
  if (type == None) return PropertyPiece{};
  // Too large: the deleting request is never sent, so the property stays in place for the caller
  // to deal with.
  if (after > maxBytes) return std::nullopt;
  data = nullptr;
  // The length is counted in 4-byte units and rounded up, so 10 bytes ask for 3 units, which
  // covers the whole property.
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>((after + 3) / 4), remove ? True : False,
                         AnyPropertyType,
                         &type, &format, &count, &after, &data) != Success) {
    return std::nullopt;
  }
  PropertyPiece piece;
  piece.type = type;
  piece.format = format;
  if (data && count > 0) {
    // Xlib hands 16- and 32-bit items as shorts and longs; they travel as 2 and 4 bytes.
    if (format == 8) {
      piece.bytes.assign(reinterpret_cast<const char*>(data), count);
    } else if (format == 16) {
      const auto* items = reinterpret_cast<const short*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        // Going through uint16 keeps the item's 16 bits and drops the sign that short gives them.
        auto item = static_cast<std::uint16_t>(items[i]);
        piece.bytes.append(reinterpret_cast<const char*>(&item), 2);
      }
    } else if (format == 32) {
      const auto* items = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        // Format 32 items come as longs even where long is 64 bits wide; the cast keeps their low
        // 32 bits.
        auto item = static_cast<std::uint32_t>(items[i]);
        piece.bytes.append(reinterpret_cast<const char*>(&item), 4);
      }
    }
  }
  if (data) XFree(data);
  return piece;
}

std::vector<Atom> atomsOfProperty(const std::string& bytes, std::size_t max) {
  std::vector<Atom> atoms;
  // Trailing bytes that do not make up a whole item are ignored, so 10 bytes give 2 atoms.
  for (std::size_t i = 0; i + 4 <= bytes.size() && atoms.size() < max; i += 4) {
    std::uint32_t item;
    std::memcpy(&item, bytes.data() + i, 4);
    atoms.push_back(item);
  }
  return atoms;
}

void changeProperty32(Display* display, Window window, Atom property, Atom type, const std::vector<Atom>& items) {
  // The items are widened to long because Xlib takes format-32 data as an array of long.
  std::vector<long> longs(items.begin(), items.end());
  XChangeProperty(display, window, property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(longs.data()), static_cast<int>(longs.size()));
}

std::string atomName(Display* display, Atom atom) {
  // None gets an empty name without any request to the server.
  if (atom == None) return "";
  auto names = atomNames(display, {atom});
  return names.front();
}

std::vector<std::string> atomNames(Display* display, const std::vector<Atom>& atoms) {
  std::vector<std::string> names(atoms.size());
  if (atoms.empty()) return names;
  std::vector<char*> raw(atoms.size(), nullptr);
  // Unknown atoms make the server answer an error, which the error handler logs; their names stay
  // empty.
  XGetAtomNames(display, const_cast<Atom*>(atoms.data()), static_cast<int>(atoms.size()), raw.data());
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (raw[i]) {
      names[i] = raw[i];
      XFree(raw[i]);
    }
  }
  return names;
}

}  // namespace mirovale
