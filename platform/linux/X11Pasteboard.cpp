#include "platform/linux/X11Pasteboard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/Thread.h"
#include "platform/image/PngStreamCheck.h"
#include "platform/linux/X11ClipboardOwner.h"
#include "platform/linux/X11ClipboardReads.h"
#include "platform/linux/X11ClipboardTargets.h"
#include "platform/linux/X11SelectionReader.h"

namespace mirovale {

namespace {

// Checks a picture that arrives in pieces on a thread of its own ("clip:check"), so that the
// check of one piece goes on while the owner sends the next: inflating a photo's rows takes
// longer than the transfer. Each piece is copied into its queue, which holds no more than the
// check has still to do. Reading thread only, but for the checking thread itself.
class PieceCheck {
 public:
  PieceCheck() : thread_([this] { run(); }) {}
  ~PieceCheck() {
    // A read given up or cancelled: what is still queued goes unchecked, so that the end of the
    // read is not held up.
    givenUp_ = true;
    end();
  }
  PieceCheck(const PieceCheck&) = delete;
  PieceCheck& operator=(const PieceCheck&) = delete;

  void add(std::string_view piece) {
    if (added_ == 0 && !isPngFile(piece)) givenUp_ = true;
    if (givenUp_) return;
    added_ += piece.size();
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.emplace_back(piece);
    changed_.notify_one();
  }
  // Once every piece has been added: whether they are the whole of `bytes`, a PNG that reads
  // whole. Waits for the check to get through them.
  bool whole(std::size_t bytes) {
    end();
    return !givenUp_ && added_ == bytes && check_.whole();
  }

 private:
  void run() {
    setCurrentThreadName("clip:check");
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return ended_ || !pieces_.empty(); });
      if (pieces_.empty()) return;
      std::string piece = std::move(pieces_.front());
      pieces_.pop_front();
      lock.unlock();
      if (!givenUp_) check_.feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
      if (check_.givenUp()) givenUp_ = true;
      lock.lock();
    }
  }
  void end() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  std::size_t added_ = 0;
  std::atomic<bool> givenUp_{false};
  codec::PngStreamCheck check_;  // the checking thread's until it has ended
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;  // guarded by mutex_
  bool ended_ = false;              // guarded by mutex_
  std::thread thread_;
};

}  // namespace

std::unique_ptr<X11Pasteboard> X11Pasteboard::create(std::string* reason) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (reason) *reason = "DISPLAY is not set";
    return nullptr;
  }
  std::string display = name;
  auto reader = X11SelectionReader::open(display, reason);
  if (!reader) return nullptr;
  auto owner = X11ClipboardOwner::start(display, reason);
  if (!owner) return nullptr;
  return std::unique_ptr<X11Pasteboard>(new X11Pasteboard(std::move(owner), std::move(reader)));
}

X11Pasteboard::X11Pasteboard(std::unique_ptr<X11ClipboardOwner> owner, std::unique_ptr<X11SelectionReader> reader)
    : owner_(std::move(owner)), reads_(std::make_unique<X11ClipboardReads>(std::move(reader))) {}

X11Pasteboard::~X11Pasteboard() {
  for (auto& check : pictureChecks_) *check.stop = true;
  for (auto& check : pictureChecks_) check.thread.join();
  // A read under way may still look at our own content: it ends first.
  reads_.reset();
  owner_.reset();
}

bool X11Pasteboard::declareTypes(const std::vector<std::string>& types) {
  copy_.reset();
  if (!owner_->serving()) return false;
  copy_ = PasteboardContent(types);
  return true;
}

bool X11Pasteboard::setData(const std::string& type, std::string data) {
  if (copy_) return copy_->set(type, std::move(data));
  // The display has the last word: our thread may not have heard yet that another program copied.
  if (!owner_->stillOurs()) return false;
  bool png = type == kTIFFType && isPngFile(data);
  PasteboardContent::Data set;
  bool changed = owner_->change([&](PasteboardContent& content) {
    if (!content.set(type, std::move(data))) return false;
    set = content.data(type);
    return true;
  });
  if (changed && png) checkPicture(set);
  return changed;
}

bool X11Pasteboard::offerCopy() {
  if (!copy_) return false;
  auto picture = copy_->data(kTIFFType);
  bool taken = owner_->claim(std::move(*copy_));
  copy_.reset();
  if (taken && picture && isPngFile(*picture)) checkPicture(picture);
  return taken;
}

void X11Pasteboard::checkPicture(const PasteboardContent::Data& png) {
  // Checks that have ended are let go of.
  std::erase_if(pictureChecks_, [](PictureCheck& check) {
    if (!*check.done) return false;
    check.thread.join();
    return true;
  });
  auto stop = std::make_shared<std::atomic<bool>>(false), done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, png, stop, done] {
    setCurrentThreadName("clip:check");
    if (!checkedCopiedPng(*png, stop.get())) {
      owner_->change([&](PasteboardContent& content) { return content.takeOff(kTIFFType, png); });
    }
    *done = true;
  });
  pictureChecks_.push_back({std::move(thread), std::move(stop), std::move(done)});
}

X11Pasteboard::Offer X11Pasteboard::offerOn(X11SelectionReader& reader) {
  Offer offer;
  auto content = owner_->content();
  if (content && reader.owner() == owner_->window()) {
    offer.own = std::move(content);
  } else if (auto targets = reader.targets()) {
    offer.targets = std::move(*targets);
  }
  return offer;
}

std::vector<std::string> X11Pasteboard::typesOf(const Offer& offer) {
  if (offer.own) return offer.own->types();
  return clipboard::typesForTargets(offer.targets);
}

std::optional<std::string> X11Pasteboard::dataOf(X11SelectionReader& reader, const Offer& offer,
                                                 const std::string& type, bool* pngReadsWhole) {
  if (offer.own) {
    auto data = offer.own->data(type);
    if (!data) return std::nullopt;
    return *data;
  }
  // The preferred target first; one whose answer cannot stand for the type gives way to the next.
  for (const auto& target : clipboard::readTargetsForType(type)) {
    if (std::find(offer.targets.begin(), offer.targets.end(), target) == offer.targets.end()) continue;
    std::unique_ptr<PieceCheck> check;
    if (pngReadsWhole && type == kTIFFType) check = std::make_unique<PieceCheck>();
    auto answer = reader.convert(target, [&](std::string_view piece) {
      if (check) check->add(piece);
    });
    if (!answer) continue;
    if (auto data = clipboard::dataFromTarget(type, target, answer->type, std::move(answer->data))) {
      // A picture's data is answered as it came: what was checked is what is answered.
      if (check) *pngReadsWhole = check->whole(data->size());
      return data;
    }
  }
  return std::nullopt;
}

std::vector<std::string> X11Pasteboard::types() {
  std::vector<std::string> types;
  reads_->runAndWait([&](X11SelectionReader& reader) {
    reader.beginRead();
    types = typesOf(offerOn(reader));
  });
  return types;
}

std::optional<std::string> X11Pasteboard::dataForType(const std::string& type) {
  std::optional<std::string> data;
  reads_->runAndWait([&](X11SelectionReader& reader) {
    reader.beginRead();
    data = dataOf(reader, offerOn(reader), type);
  });
  return data;
}

void X11Pasteboard::readFirstAvailable(std::vector<std::string> candidates, FoundHandler done) {
  reads_->post([this, candidates = std::move(candidates), done = std::move(done)](X11SelectionReader& reader) {
    // The targets are asked once, and the data of the first candidate on offer read within the
    // same deadline.
    reader.beginRead();
    Offer offer = offerOn(reader);
    auto offered = typesOf(offer);
    Found found;
    for (const auto& type : candidates) {
      if (std::find(offered.begin(), offered.end(), type) == offered.end()) continue;
      found.type = type;
      found.data = dataOf(reader, offer, type, &found.pngReadsWhole);
      break;
    }
    done(std::move(found));
  });
}

void X11Pasteboard::cancelReads() { reads_->cancel(); }

}  // namespace mirovale
