#include "platform/linux/X11Pasteboard.h"

#include <algorithm>
#include <cstdlib>

#include "platform/linux/X11ClipboardOwner.h"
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
    : owner_(std::move(owner)), reader_(std::move(reader)) {}

X11Pasteboard::~X11Pasteboard() = default;

bool X11Pasteboard::declareTypes(const std::vector<std::string>& types) {
  return owner_->claim(PasteboardContent(types));
}

bool X11Pasteboard::setData(const std::string& type, std::string data) {
  // The display has the last word: our thread may not have heard yet that another program copied.
  if (reader_->owner() != owner_->window()) return false;
  return owner_->change([&](PasteboardContent& content) { return content.set(type, std::move(data)); });
}

std::optional<PasteboardContent> X11Pasteboard::ownContent() {
  auto content = owner_->content();
  if (content && reader_->owner() == owner_->window()) return content;
  return std::nullopt;
}

std::vector<std::string> X11Pasteboard::types() {
  if (auto content = ownContent()) return content->types();
  auto targets = reader_->targets();
  if (!targets) return {};
  return clipboard::typesForTargets(*targets);
}

std::optional<std::string> X11Pasteboard::dataForType(const std::string& type) {
  if (auto content = ownContent()) {
    auto data = content->data(type);
    if (!data) return std::nullopt;
    return *data;
  }
  auto offered = reader_->targets();
  if (!offered) return std::nullopt;
  // The preferred target first; one whose answer cannot stand for the type gives way to the next.
  for (const auto& target : clipboard::readTargetsForType(type)) {
    if (std::find(offered->begin(), offered->end(), target) == offered->end()) continue;
    auto answer = reader_->convert(target);
    if (!answer) continue;
    if (auto data = clipboard::dataFromTarget(type, target, answer->type, std::move(answer->data))) return data;
  }
  return std::nullopt;
}

}  // namespace mirovale
