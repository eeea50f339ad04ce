// Feeds arbitrary bytes to the movie event reader, as a movie's first call argument would, and
// holds its shortcut for the movie's own form to the answer of the document way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "helper/movie/Serializer.h"
#include "platform/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mirovale::log::setSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto event = mirovale::Serializer::readArgumentsFromXML(text);
  if (event) {
    // Read every part, so that a text left dangling shows up under the sanitizers.
    volatile std::size_t total = event->eventName().value_or("").size() +
                                 event->element().value_or("").size() + event->value().value_or("").size();
    (void)total;
  }
  auto read = mirovale::Serializer::readArgumentsFromDocument(text);
  bool same = (event == nullptr) == (read == nullptr) &&
              (!event || (event->eventName() == read->eventName() && event->element() == read->element() &&
                          event->value() == read->value()));
  if (!same) std::abort();
  return 0;
}
