#include "helper/capture/FrameGrabber.h"

#include "helper/capture/Frame.h"
#include "helper/capture/FramePool.h"
#include "platform/Log.h"

namespace mirovale {

FrameGrabber::FrameGrabber(Outcome outcome) : outcome_(std::move(outcome)) {}

std::unique_ptr<FrameGrabber> FrameGrabber::create(Outcome outcome) {
  std::unique_ptr<FrameGrabber> grabber(new FrameGrabber(std::move(outcome)));
  FrameGrabber* self = grabber.get();
  if (!grabber->thread_.spawn("rec:grab", [self] { self->run(); })) return nullptr;
  return grabber;
}

FrameGrabber::~FrameGrabber() { finish(); }

void FrameGrabber::request(Request request) {
  std::optional<Request> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = std::move(pending_);
    pending_ = std::move(request);
  }
  wake_.notify_one();
  // The thread is still reading an earlier tick's screen: by the time it could read this one's
  // it would be late, and a newer tick stands in for it.
  if (replaced) giveUp(*replaced);
}

void FrameGrabber::giveUp(const Request& request) {
  if (FramePool* pool = request.frame->frameController()) pool->addFreeFrame(request.frame);
  outcome_(request, false);
}

void FrameGrabber::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return pending_ || finishing_; });
    if (!pending_) return;
    Request request = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    bool read = request.frame->grabScreenAsync(request.deadline);
    outcome_(request, read);
    lock.lock();
  }
}

void FrameGrabber::finish(const std::function<void()>& meanwhile) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  // How often the frames a waiting grab needs written are handed over: a grab waits for room
  // at most until its deadline, so this only lets it keep its picture.
  constexpr double kHandOverSeconds = 0.005;
  do {
    if (meanwhile) meanwhile();
  } while (!thread_.waitFor(kHandOverSeconds));
}

}  // namespace mirovale
