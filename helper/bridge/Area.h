#pragma once
// An area of the dispatcher (capture, library, keys, drawing, the bridge's own commands): an
// object of its own holding its own state, made at set-up on the bridge's shared part
// (AreaContext), which registers its rows with the event table. The dispatcher tells every area
// of the moments below; an area acts on those that concern it and leaves the others.

#include <cstdint>
#include <functional>
#include <memory>

namespace mirovale {

class AreaContext;

class Area {
 public:
  virtual ~Area() = default;

  // The movie asked for its start-up information, which is sent next. False from the area that
  // keeps the image library when its file in the data folder is there but cannot be read and
  // stays in place: the movie is then pointed at the template instead.
  virtual bool sendingStartupInformation() { return true; }
  // "quit" or "exit" is about to end the program.
  virtual void quitting() {}
  // The program ends, whatever asked for it; no movie call runs after this.
  virtual void programEnding() {}
  // The movie hides the panel ("minimize"): no capture waits for that hide.
  virtual void minimised() {}
  // Another program came to the front, with this process id.
  virtual void frontApplicationSwitched(std::int32_t) {}
};

// Makes one area on the shared part; the area registers its rows there.
using AreaMaker = std::function<std::unique_ptr<Area>(AreaContext&)>;

}  // namespace mirovale
