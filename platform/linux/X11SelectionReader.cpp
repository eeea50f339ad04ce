#include "platform/linux/X11SelectionReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cerrno>
#include <algorithm>
#include <chrono>

#include "platform/Log.h"
#include "platform/linux/X11SelectionProperty.h"
#include "platform/linux/X11Connection.h"

namespace mirovale {

namespace {

// More targets than any program offers: a longer list is cut there.
constexpr unsigned long kMaxTargets = 1024;

struct Wanted {
  Window window;
  int type;
  Atom atom;      // PropertyNotify: the property
  int state;      // PropertyNotify: new value or deleted
  Time time;      // SelectionNotify: the time of our request
};

Bool matches(Display*, XEvent* event, XPointer arg) {
  const auto& wanted = *reinterpret_cast<const Wanted*>(arg);
  if (event->type != wanted.type || event->xany.window != wanted.window) return False;
  if (event->type == PropertyNotify) return event->xproperty.atom == wanted.atom && event->xproperty.state == wanted.state;
  if (event->type == SelectionNotify) return event->xselection.time == wanted.time;
  return True;
}

Bool anyEvent(Display*, XEvent*, XPointer) { return True; }

}  // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(const std::string& displayName, std::string* reason) {
  Display* display = openDisplay(displayName.c_str());
  if (!display) {
    if (reason) *reason = "cannot open display " + displayName;
    return nullptr;
  }
  return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(display));
}

X11SelectionReader::X11SelectionReader(Display* display) : display_(display) {
  renewWindow();
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  property_ = XInternAtom(display_, "MIROVALE_SELECTION", False);
  timeProperty_ = XInternAtom(display_, "MIROVALE_TIME", False);
  incr_ = XInternAtom(display_, "INCR", False);
  XFlush(display_);
}

X11SelectionReader::~X11SelectionReader() {
  if (!lost()) XDestroyWindow(display_, window_);
  closeDisplay(display_);
}

void X11SelectionReader::renewWindow() {
  if (window_ != None) XDestroyWindow(display_, window_);
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  XFlush(display_);
}

bool X11SelectionReader::lost() const { return isConnectionLost(display_); }

unsigned long X11SelectionReader::owner() {
  if (lost()) return None;
  Window owner = XGetSelectionOwner(display_, clipboard_);
  return lost() ? None : owner;
}

void X11SelectionReader::discardEvents() {
  XSync(display_, False);
  XEvent event;
  while (XCheckIfEvent(display_, &event, anyEvent, nullptr)) {
  }
}

bool X11SelectionReader::waitForEvent(int type, unsigned long atom, int state, void* event) {
  auto* out = static_cast<XEvent*>(event);
  Wanted wanted{window_, type, atom, state, out->xselection.time};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOwnerTimeoutMs);
  while (!lost()) {
    if (XCheckIfEvent(display_, out, matches, reinterpret_cast<XPointer>(&wanted))) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return false;
  }
  return false;
}

std::optional<unsigned long> X11SelectionReader::serverTime() {
  // Appending nothing to a property of our own window changes nothing, but the server stamps
  // the notification with its time.
  XChangeProperty(display_, window_, timeProperty_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  if (!waitForEvent(PropertyNotify, timeProperty_, PropertyNewValue, &event)) return std::nullopt;
  return event.xproperty.time;
}

std::optional<std::vector<std::string>> X11SelectionReader::targets() {
  auto answer = convert("TARGETS");
  if (!answer || (answer->type != "ATOM" && answer->type != "TARGETS")) return std::nullopt;
  std::vector<Atom> atoms = atomsOfProperty(answer->data, kMaxTargets);
  return atomNames(display_, atoms);
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::convert(const std::string& target) {
  if (lost()) return std::nullopt;
  discardEvents();
  auto time = serverTime();
  if (!time) return std::nullopt;
  Atom targetAtom = XInternAtom(display_, target.c_str(), False);
  XDeleteProperty(display_, window_, property_);
  XConvertSelection(display_, clipboard_, targetAtom, property_, window_, *time);
  XEvent event{};
  event.xselection.time = *time;
  if (!waitForEvent(SelectionNotify, None, 0, &event)) {
    LOG_W("The clipboard's owner did not answer for %s", target.c_str());
    renewWindow();
    return std::nullopt;
  }
  if (event.xselection.property == None) return std::nullopt;
  return readProperty(event.xselection.property);
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::readProperty(unsigned long property) {
  auto piece = takeProperty(display_, window_, property, kMaxDataBytes);
  if (!piece) {
    LOG_W("Refused clipboard data of more than %zu bytes", kMaxDataBytes);
    renewWindow();
    return std::nullopt;
  }
  if (piece->type == None) return std::nullopt;
  if (piece->type == incr_) {
    // The INCR property holds the owner's idea of the size: a lower bound, so room is made for it
    // (within the cap) and the pieces are appended without moving what came before.
    auto sizes = atomsOfProperty(piece->bytes, 1);
    std::string data;
    if (!sizes.empty()) data.reserve(std::min<std::size_t>(sizes[0], kMaxDataBytes));
    return readIncremental(property, std::move(data));
  }
  return Answer{atomName(display_, piece->type), std::move(piece->bytes)};
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::readIncremental(unsigned long property, std::string data) {
  // Deleting the INCR property asks for the first piece; deleting each piece for the next; an
  // empty piece ends the transfer.
  Atom type = None;
  while (true) {
    XEvent event{};
    if (!waitForEvent(PropertyNotify, property, PropertyNewValue, &event)) {
      LOG_W("The clipboard's owner stopped sending after %zu bytes", data.size());
      renewWindow();
      return std::nullopt;
    }
    auto piece = takeProperty(display_, window_, property, kMaxDataBytes - data.size());
    if (!piece) {
      LOG_W("Refused clipboard data of more than %zu bytes", kMaxDataBytes);
      renewWindow();
      return std::nullopt;
    }
    // The notice of the INCR property itself may still be queued: no piece is there yet.
    if (piece->type == None) continue;
    if (piece->bytes.empty()) return Answer{atomName(display_, type), std::move(data)};
    type = piece->type;
    if (data.empty() && data.capacity() < piece->bytes.size()) data = std::move(piece->bytes);
    else data += piece->bytes;
  }
}

}  // namespace mirovale
