/*
 * Records what the native side sends to the movie in public fields and passes calls from the movie
 * on to the delegate. It reads recorded callback invocations back as events by parsing their
 * argument as XML.
 */
#include "platform/sim/SimMovieView.h"

#include "platform/Xml.h"

namespace mirovale {

std::string SimMovieView::invokeFunction(const std::string& name, const std::string& argument) {
  invocations.push_back({name, argument});
  // Always answers an empty string.
  return "";
}

void SimMovieView::setVariable(const std::string& name, const std::string& value) {
  variables.emplace_back(name, value);
}

bool SimMovieView::loadMovie(const std::string&, const std::string& movieUrl, const std::string&) {
  if (refuseMovie) return false;
  loadedMovieUrl = movieUrl;
  return true;
}

std::string SimMovieView::call(const std::string& function, const std::vector<std::string>& arguments) {
  // With no delegate set, the call answers an empty string.
  return delegate_ ? delegate_->flashView(*this, function, arguments) : "";
}

std::vector<SimMovieView::Event> SimMovieView::events(const std::string& callback) const {
  std::vector<Event> out;
  for (const auto& invocation : invocations) {
    if (invocation.function != callback) continue;
    Event e;
    if (auto doc = XmlDocument::parse(invocation.argument)) {
      // Only the first flashplayer/event node is read: its name attribute, and the name and text
      // of its first child.
      if (auto found = doc->root().xpath("flashplayer/event"); found && !found->empty()) {
        XmlNode event = found->front();
        e.name = event.attribute("name").value_or("");
        if (XmlNode element = event.firstChild()) {
          e.element = element.name().value_or("");
          e.value = element.textContent();
        }
      }
    }
    // An invocation whose text does not parse still gives an event with every field empty, so
    // there is one event for each matching callback.
    out.push_back(e);
  }
  return out;
}

std::vector<SimMovieView::Event> SimMovieView::takeEvents(const std::string& callback) {
  auto out = events(callback);
  // Clears every invocation, including those for other callbacks.
  invocations.clear();
  return out;
}

}  // namespace mirovale
