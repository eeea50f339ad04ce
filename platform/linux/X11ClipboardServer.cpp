/*
 * Serves the CLIPBOARD selection from an unmapped 1×1 window, using the content held by
 * X11ClipboardOwner and reading or writing that owner's state under its mutex. startClaim appends
 * nothing to a property to get a server time stamp, and claimTimeArrived takes ownership at that
 * time; clipboardTaken gives it up when another program takes the selection. processEvents passes
 * each event through handle to serve, which answers TARGETS, TIMESTAMP, MULTIPLE and data targets.
 * Large answers go out in INCR pieces, each sent when the reader deletes the property. A picture
 * asked for in a form it is not in is converted on a background thread and cached in conversion_,
 * and at exit startHandOver and handOverFinished pass the content to a clipboard manager while
 * expire reports the wait until the next deadline.
 */
#include "platform/linux/X11ClipboardServer.h"

#include <X11/Xatom.h>

#include <algorithm>

#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "platform/Pasteboard.h"
#include "platform/image/BitmapImage.h"
#include "platform/linux/X11ClipboardOwner.h"
#include "platform/linux/X11ClipboardTargets.h"
#include "platform/linux/X11SelectionProperty.h"
#include "platform/linux/X11Connection.h"

namespace mirovale {

namespace {

// More pairs than any reader asks for at once: a longer MULTIPLE list is refused.
constexpr std::size_t kMaxMultiplePairs = 256;
// Room for the request's own header in a property change.
constexpr std::size_t kRequestHeaderBytes = 64;

}  // namespace

X11ClipboardServer::X11ClipboardServer(Display* display, X11ClipboardOwner& owner) : display_(display), owner_(owner) {
  // The window is never mapped; it only exists to own the selection, to receive PropertyNotify for
  // the time stamp property and to hold the SAVE_TARGETS list.
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  clipboard_ = atom("CLIPBOARD");
  manager_ = atom("CLIPBOARD_MANAGER");
  targets_ = atom("TARGETS");
  timestamp_ = atom("TIMESTAMP");
  multiple_ = atom("MULTIPLE");
  incr_ = atom("INCR");
  atomPair_ = atom("ATOM_PAIR");
  saveTargets_ = atom("SAVE_TARGETS");
  timeProperty_ = atom("MIROVALE_TIME");
  saveProperty_ = atom("MIROVALE_SAVE_TARGETS");
  // A property may hold what one request can carry, and no more than a piece.
  long units = XExtendedMaxRequestSize(display_);
  if (units == 0) units = XMaxRequestSize(display_);
  // Request sizes are counted in 4-byte units. If the server allows 65535 units, pieces are 262140
  // − 64 = 262076 bytes. With big requests the product can exceed kMaxPieceBytes, and then 1 MiB
  // is used.
  pieceBytes_ = std::min(static_cast<std::size_t>(units) * 4 - kRequestHeaderBytes, kMaxPieceBytes);
  XFlush(display_);
}

X11ClipboardServer::~X11ClipboardServer() {
  // Once the connection is lost no call may be made on the display except closing it, so the
  // window is destroyed only while the server is still there.
  if (!lost()) XDestroyWindow(display_, window_);
  closeDisplay(display_);
}

// Both maps are filled together, so nameOf finds atoms interned here without a round trip to the
// server.
Atom X11ClipboardServer::atom(const std::string& name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Atom a = XInternAtom(display_, name.c_str(), False);
  atoms_[name] = a;
  names_[a] = name;
  return a;
}

// An atom whose name comes back empty is cached in names_ only, so later lookups of it skip the
// server and still return the empty name. The reference returned points into a std::map and stays
// valid.
const std::string& X11ClipboardServer::nameOf(Atom a) {
  auto it = names_.find(a);
  if (it != names_.end()) return it->second;
  std::string name = atomName(display_, a);
  if (!name.empty()) atoms_[name] = a;
  return names_[a] = name;
}

void X11ClipboardServer::processEvents() {
  // The lost() check stops the loop as soon as a call on the display finds the connection gone,
  // before XPending is called again.
  while (!lost() && XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
}

void X11ClipboardServer::handle(XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      // The time of every request feeds the hand-over idle test in expire and handOverFinished.
      lastRequest_ = Clock::now();
      serve(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == clipboard_) clipboardTaken();
      break;
    case PropertyNotify:
      // Events on our own window come from the claim's zero-length append. Events on other windows
      // come from requestors watched by send, whose deletions drive INCR transfers.
      if (event.xproperty.window == window_) {
        if (event.xproperty.atom == timeProperty_ && event.xproperty.state == PropertyNewValue) {
          claimTimeArrived(event.xproperty.time);
        }
      } else if (event.xproperty.state == PropertyDelete) {
        propertyDeleted(event.xproperty.window, event.xproperty.atom);
      }
      break;
    // Only requestors selected with StructureNotifyMask in send report their destruction here.
    case DestroyNotify:
      forgetRequestor(event.xdestroywindow.window);
      break;
    case SelectionNotify:
      // This reply answers the SAVE_TARGETS conversion from startHandOver. A property of None
      // means the manager refused it.
      if (event.xselection.selection == manager_ && event.xselection.target == saveTargets_ && handingOver_) {
        handOverDone_ = true;
        if (event.xselection.property == None) LOG_W("The clipboard manager refused the clipboard");
        else LOG_I("The clipboard manager took the clipboard");
      }
      break;
    default:
      break;
  }
}

void X11ClipboardServer::clipboardTaken() {
  owned_ = false;
  // The picture's other form is of no use any more.
  bool madeDropped = conversion_.has_value();
  conversion_.reset();
  {
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    if (madeDropped) owner_.freedLarge_ = true;
    // A claim under way is answered by its own time stamp.
    if (owner_.claimsAsked_ == owner_.claimsAnswered_) {
      // The content is dropped only when no newer claim is waiting. A pending claim has its own
      // content, which stays for claimTimeArrived to settle.
      if (owner_.content_.bytes() >= kLargeTransferBytes) owner_.freedLarge_ = true;
      owner_.ours_ = false;
      owner_.content_ = PasteboardContent();
    }
  }
  owner_.returnFreedMemoryIfLarge();
}

void X11ClipboardServer::confirmOwnership() {
  if (!owned_ || lost()) return;
  if (XGetSelectionOwner(display_, clipboard_) != window_ && !lost()) clipboardTaken();
}

void X11ClipboardServer::startClaim(std::uint64_t claim) {
  // A claim started before the previous one's time stamp arrives replaces its number, so only the
  // latest claim is answered.
  claimWaiting_ = claim;
  // Appending nothing changes nothing, but the server answers with its time, which the
  // ownership needs: readers compare their requests against it.
  XChangeProperty(display_, window_, timeProperty_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XFlush(display_);
}

void X11ClipboardServer::claimTimeArrived(Time time) {
  // Time stamps arriving while no claim waits (a second append, for example) are ignored.
  if (!claimWaiting_) return;
  std::uint64_t claim = *claimWaiting_;
  claimWaiting_.reset();
  bool wanted;
  {
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    // If the owner cleared its content while the time stamp was on its way, the selection is not
    // taken and the claim is answered as not taken.
    wanted = owner_.ours_;
  }
  bool taken = false;
  if (wanted) {
    XSetSelectionOwner(display_, clipboard_, window_, time);
    // XSetSelectionOwner does not report failure (a later time already recorded by another owner),
    // so ownership is read back.
    taken = XGetSelectionOwner(display_, clipboard_) == window_;
    if (!taken) LOG_W("Unable to take the clipboard");
  }
  owned_ = taken;
  if (taken) ownedSince_ = time;
  {
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    owner_.claimsAnswered_ = claim;
    owner_.lastClaimTaken_ = taken;
    // The content is cleared only when no later claim has been asked, since a newer claim still
    // needs it.
    if (!taken && owner_.claimsAsked_ == claim) {
      owner_.ours_ = false;
      owner_.content_ = PasteboardContent();
    }
  }
  // Wakes the owner's threads waiting for claimsAnswered_ to reach their claim.
  owner_.claimed_.notify_all();
}

void X11ClipboardServer::serve(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display_;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  // A property of None in the reply tells the reader the request was refused, which is the answer
  // whenever the checks below fail.
  reply.property = None;
  reply.time = request.time;

  std::optional<PasteboardContent> content;
  // Requests made before the clipboard became ours are for an earlier owner.
  if (owned_ && request.selection == clipboard_ && (request.time == CurrentTime || request.time >= ownedSince_)) {
    content = owner_.content();
  }
  if (content) {
    // Readers that name no property are old ones: the target's name serves as the property.
    Atom property = request.property != None ? request.property : request.target;
    bool done = request.target == multiple_
                    ? request.property != None && serveMultiple(request.requestor, request.property, *content)
                    : convertInto(request.requestor, property, request.target, *content);
    if (done) reply.property = property;
  }
  // A reply is sent for every request, including refusals, so a reader never waits for an answer
  // that does not come.
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

bool X11ClipboardServer::serveMultiple(Window requestor, Atom property, const PasteboardContent& content) {
  // The pair list is read without being deleted, because the answer is written back into the same
  // property.
  auto pairs = takeProperty(display_, requestor, property, kMaxMultiplePairs * 8, false);
  if (!pairs || pairs->type == None || pairs->format != 32) return false;
  std::vector<Atom> atoms = atomsOfProperty(pairs->bytes, kMaxMultiplePairs * 2);
  // Each pair names a target and the property for it; a pair that cannot be served has its
  // property replaced by None.
  for (std::size_t i = 0; i + 1 < atoms.size(); i += 2) {
    if (atoms[i + 1] == None || !convertInto(requestor, atoms[i + 1], atoms[i], content)) atoms[i + 1] = None;
  }
  // The list is rewritten with its original type, even when every pair failed, and MULTIPLE itself
  // still counts as served.
  changeProperty32(display_, requestor, property, pairs->type, atoms);
  return true;
}

std::vector<Atom> X11ClipboardServer::contentTargets(const PasteboardContent& content) {
  std::vector<Atom> list;
  for (const auto& type : content.types()) {
    for (const auto& target : clipboard::targetsForType(type, *content.data(type))) {
      Atom a = atom(target);
      // Targets keep the order of first appearance, so a type that repeats another's target adds
      // nothing new.
      if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
    }
  }
  return list;
}

bool X11ClipboardServer::convertInto(Window requestor, Atom property, Atom target, const PasteboardContent& content) {
  if (target == targets_) {
    // The protocol targets head every TARGETS answer, followed by the content's own targets.
    std::vector<Atom> list = {targets_, timestamp_, multiple_};
    auto offered = contentTargets(content);
    list.insert(list.end(), offered.begin(), offered.end());
    changeProperty32(display_, requestor, property, XA_ATOM, list);
    return true;
  }
  if (target == timestamp_) {
    changeProperty32(display_, requestor, property, XA_INTEGER, {ownedSince_});
    return true;
  }
  // nameOf returns an empty name for an atom that cannot be named, and dataFor refuses an empty
  // target.
  auto data = dataFor(nameOf(target), content);
  if (!data) return false;
  send(requestor, property, data->first, data->second);
  return true;
}

std::optional<std::pair<Atom, PasteboardContent::Data>> X11ClipboardServer::dataFor(const std::string& target,
                                                                                   const PasteboardContent& content) {
  if (target.empty()) return std::nullopt;
  for (const auto& type : content.types()) {
    auto data = content.data(type);
    // A picture is matched only against the targets it is served as. A failed conversion refuses
    // the request instead of trying later types.
    if (type == Pasteboard::kTIFFType) {
      auto served = clipboard::targetsForType(type, *data);
      if (std::find(served.begin(), served.end(), target) == served.end()) continue;
      auto picture = pictureAs(target, data);
      if (!picture) return std::nullopt;
      return std::make_pair(atom(target), picture);
    }
    // Asked of the target alone: a large text is not looked through for a target that takes
    // it as it is.
    auto answer = clipboard::dataForTarget(type, target, *data);
    if (!answer) continue;
    // Converted bytes get a new shared buffer; otherwise the content's own buffer is sent without
    // a copy.
    if (answer->converted) data = std::make_shared<const std::string>(std::move(*answer->converted));
    return std::make_pair(atom(answer->propertyType), data);
  }
  return std::nullopt;
}

void X11ClipboardServer::startConversion(const std::string& target, const PasteboardContent::Data& picture) {
  // Made once per picture and form, on a thread of its own so that serving goes on meanwhile
  // (nothing when the picture cannot be read), and kept while the picture is the clipboard's.
  auto type = target == clipboard::kPngTarget ? BitmapImageFileType::PNG : BitmapImageFileType::TIFF;
  // The lambda holds the picture's shared pointer, so the data outlives a content change. share()
  // lets several waits read the one result, and dropping the last reference to a conversion still
  // running waits for it, as std::async requires.
  conversion_ = Conversion{picture, target, std::async(std::launch::async, [picture, type]() -> PasteboardContent::Data {
                                              setCurrentThreadName("clip:convert");
                                              auto image = BitmapImage::imageRepWithData(
                                                  reinterpret_cast<const std::uint8_t*>(picture->data()),
                                                  picture->size());
                                              auto made = image ? image->representationUsingType(type, {})
                                                                : std::nullopt;
                                              if (!made) return nullptr;
                                              return std::make_shared<const std::string>(made->begin(), made->end());
                                            }).share()};
}

PasteboardContent::Data X11ClipboardServer::pictureAs(const std::string& target, const PasteboardContent::Data& picture) {
  bool png = target == clipboard::kPngTarget;
  // A picture already in the asked form is sent as it is; no conversion is started.
  if (png ? isPngFile(*picture) : isTiffFile(*picture)) return picture;
  // Pictures are compared by pointer, so the same bytes in a new buffer start a new conversion.
  if (!conversion_ || conversion_->picture != picture || conversion_->target != target) startConversion(target, picture);
  // get() blocks serving until the conversion ends. It yields nullptr when the picture could not
  // be read or written.
  return conversion_->made.get();
}

void X11ClipboardServer::prepareAhead() {
  if (!owned_) return;
  auto content = owner_.content();
  if (!content) return;
  // Most programs on this platform paste PNG.
  auto picture = content->data(Pasteboard::kTIFFType);
  // No PNG is started while any conversion exists for this same picture buffer, whatever its
  // target.
  if (picture && !isPngFile(*picture) && (!conversion_ || conversion_->picture != picture)) {
    startConversion(clipboard::kPngTarget, picture);
  }
}

void X11ClipboardServer::send(Window requestor, Atom property, Atom type, PasteboardContent::Data data) {
  // Answers that fit one piece are written directly, with no transfer recorded.
  if (data->size() <= pieceBytes_) {
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
    return;
  }
  // Too large for one piece: the reader learns the size from an INCR property and takes the
  // answer piece by piece, deleting each to ask for the next. Its property changes are watched
  // from here on, and its end, so that a vanished reader is forgotten.
  XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
  // The INCR value is the total size as one 32-bit item. No data goes out until the reader deletes
  // this property.
  changeProperty32(display_, requestor, property, incr_, {static_cast<Atom>(data->size())});
  transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0, Clock::now()});
}

void X11ClipboardServer::propertyDeleted(Window window, Atom property) {
  auto it = std::find_if(transfers_.begin(), transfers_.end(),
                         [&](const Transfer& t) { return t.requestor == window && t.property == property; });
  if (it == transfers_.end()) return;
  lastRequest_ = Clock::now();
  // last is read before sending. Once the offset has reached the end, the piece just sent is
  // empty. For 2.5 MiB in 1 MiB pieces, deletions send 1, 1, 0.5 and then 0 MiB, and the transfer
  // ends.
  bool last = it->offset >= it->data->size();
  sendNextPiece(*it);
  if (last) {
    // The empty piece that ends the transfer has gone out.
    endTransfer(it);
  }
  XFlush(display_);
}

std::vector<X11ClipboardServer::Transfer>::iterator X11ClipboardServer::endTransfer(
    std::vector<Transfer>::iterator transfer) {
  Window requestor = transfer->requestor;
  // The transfer may have held the last hold on its data (the content changed meanwhile).
  bool large = transfer->data->size() >= kLargeTransferBytes;
  auto next = transfers_.erase(transfer);
  // Watching stops only when no other transfer to the same window remains.
  if (std::none_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == requestor; })) {
    XSelectInput(display_, requestor, NoEventMask);
    XFlush(display_);
  }
  if (large) returnFreedMemory();
  return next;
}

void X11ClipboardServer::sendNextPiece(Transfer& transfer) {
  // When the offset equals the size the piece is zero bytes, which is the empty piece that ends an
  // INCR transfer.
  std::size_t piece = std::min(transfer.data->size() - transfer.offset, pieceBytes_);
  XChangeProperty(display_, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(transfer.data->data() + transfer.offset),
                  static_cast<int>(piece));
  transfer.offset += piece;
  transfer.lastActivity = Clock::now();
}

void X11ClipboardServer::forgetRequestor(Window requestor) {
  // Drops every transfer to a window that was destroyed, however far each had come.
  auto gone = std::remove_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == requestor; });
  bool large = std::any_of(gone, transfers_.end(), [](const Transfer& t) { return t.data->size() >= kLargeTransferBytes; });
  transfers_.erase(gone, transfers_.end());
  if (large) returnFreedMemory();
}

int X11ClipboardServer::expire(Clock::time_point now) {
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    // Each quiet transfer is ended with endTransfer, which also stops watching its reader when it
    // has no other transfer.
    if (now - it->lastActivity >= kTransferTimeout) {
      LOG_W("Gave up a clipboard reader after %zu of %zu bytes", it->offset, it->data->size());
      it = endTransfer(it);
    } else {
      ++it;
    }
  }
  std::optional<Clock::time_point> next;
  auto consider = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  for (const auto& t : transfers_) consider(t.lastActivity + kTransferTimeout);
  if (handingOver_ && !handOverDone_) {
    consider(lastRequest_ + kHandOverIdle);
    consider(handOverStart_ + kHandOverLimit);
  }
  if (!next) return -1;
  // duration_cast truncates: a deadline 1234.6 ms away gives 1234, and the +1 makes 1235, so the
  // wait ends after the deadline. The result is clamped to 0..60000.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
}

bool X11ClipboardServer::startHandOver() {
  if (!owned_ || lost()) return false;
  auto content = owner_.content();
  if (!content || content->empty()) return false;
  // Without a running manager there is no one to hand over to.
  if (XGetSelectionOwner(display_, manager_) == None) return false;
  // The manager is told which targets to keep, and asks for them while we still serve.
  changeProperty32(display_, window_, saveProperty_, XA_ATOM, contentTargets(*content));
  XConvertSelection(display_, manager_, saveTargets_, saveProperty_, window_, CurrentTime);
  XFlush(display_);
  handingOver_ = true;
  // lastRequest_ is reset so the idle time counts from the start of the hand-over, not from the
  // last paste.
  handOverStart_ = lastRequest_ = Clock::now();
  return true;
}

bool X11ClipboardServer::handOverFinished(Clock::time_point now) {
  if (handOverDone_ || lost()) return true;
  // Idle alone does not end the hand-over while a transfer is still going, but the overall limit
  // does.
  bool idle = now - lastRequest_ >= kHandOverIdle && transfers_.empty();
  if (idle || now - handOverStart_ >= kHandOverLimit) {
    LOG_W("The clipboard manager did not finish taking the clipboard");
    return true;
  }
  return false;
}

}  // namespace mirovale
