#pragma once
// Copying a file, a folder with all it holds, or a link, as the file manager's copy operations
// do, to a name where nothing stands yet. Nothing is followed: not a link at the destination,
// not a link inside the source (it is copied as a link). The copy is made under a temporary name
// beside the destination and renamed into place only once complete, without replacing anything
// that appeared there meanwhile, so the destination holds the whole copy or nothing.

#include <functional>
#include <string>

namespace mirovale {

struct ItemCopyError {
  std::string path;    // the source item that could not be copied
  std::string reason;  // words a person can act on ("permission denied", "already exists")
};

// Asked for each item inside a copied folder that cannot be copied: true leaves it out and goes
// on, false ends the copy.
using ItemCopyErrorHandler = std::function<bool(const ItemCopyError&)>;

// Copies source to destination, keeping permission bits. FIFOs, devices and sockets are not
// copied. Fails, with *error "PATH: reason", when the destination exists (also as a link), the
// source cannot be read, or an item fails and the handler (none: the first failure) ends the copy.
bool copyItem(const std::string& source, const std::string& destination, std::string* error = nullptr,
              const ItemCopyErrorHandler& proceedAfterError = {});

}  // namespace mirovale
