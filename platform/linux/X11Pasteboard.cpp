#include "platform/linux/X11Pasteboard.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Thread.h"
#include "platform/image/PngStreamCheck.h"
#include "platform/linux/X11ClipboardOwner.h"
#include "platform/linux/X11ClipboardReads.h"
#include "platform/linux/X11ClipboardTargets.h"
#include "platform/linux/X11SelectionReader.h"

namespace mirovale {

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
  if (pictureCheck_.joinable()) pictureCheck_.join();
  // A read under way may still look at our own content: it ends first.
  reads_.reset();
  owner_.reset();
}

bool X11Pasteboard::declareTypes(const std::vector<std::string>& types) {
  return owner_->claim(PasteboardContent(types));
}

bool X11Pasteboard::setData(const std::string& type, std::string data) {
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

void X11Pasteboard::checkPicture(const PasteboardContent::Data& png) {
  // The check before is over in a moment, or has little left.
  if (pictureCheck_.joinable()) pictureCheck_.join();
  pictureCheck_ = std::thread([this, png] {
    setCurrentThreadName("clip:check");
    if (checkedCopiedPng(*png)) return;
    owner_->change([&](PasteboardContent& content) { return content.takeOff(kTIFFType, png); });
  });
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
    std::optional<codec::PngStreamCheck> check;
    if (pngReadsWhole && type == kTIFFType) check.emplace();
    std::size_t checked = 0;
    auto answer = reader.convert(target, [&](std::string_view piece) {
      if (!check || check->givenUp()) return;
      check->feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
      checked += piece.size();
    });
    if (!answer) continue;
    if (auto data = clipboard::dataFromTarget(type, target, answer->type, std::move(answer->data))) {
      // A picture's data is answered as it came: what was checked is what is answered.
      if (check) *pngReadsWhole = checked == data->size() && check->whole();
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
