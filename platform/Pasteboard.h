#pragma once
// The general pasteboard: what one program copies, others paste. A copy declares the types it
// will offer, sets the data of each, then takes the pasteboard for them (offerCopy: this empties
// it of what it held and makes this program its owner), so that no other program finds the copy
// without its data; a paste looks at the types on offer and reads the one it prefers.
//
// Type names are texts. Three stand for kinds every program knows: a text, a picture and a list
// of files; any other name is carried as it is (a program's private type). Main thread only,
// but for the `done` of readFirstAvailable.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirovale {

class Pasteboard {
 public:
  // A text, as UTF-8.
  static constexpr const char* kStringType = "text/plain;charset=utf-8";
  // A picture. Set as a TIFF file, or as the PNG file it came as (programs that ask for the
  // other form get it made on request); read as picture data the image classes read by content:
  // TIFF, or the PNG, JPEG, BMP or GIF file another program offered instead. A PNG set is on
  // offer at once and checked to read whole meanwhile (checkedCopiedPng): one that does not is
  // taken off again.
  static constexpr const char* kTIFFType = "image/tiff";
  // Files, as a URI list (one "file://" URI a line, CR LF between lines).
  static constexpr const char* kFilenamesType = "text/uri-list";

  virtual ~Pasteboard() = default;

  // Begins a copy of the types, in that order, that data may then be set for; the pasteboard
  // offers what it held until offerCopy. False when the pasteboard cannot be reached.
  virtual bool declareTypes(const std::vector<std::string>& types) = 0;
  // The data of a declared type, replacing what it had: in the copy begun, or, once it is on
  // offer, on the pasteboard at once. False for a type not declared, or when this program no
  // longer holds the pasteboard (another program copied since the offer).
  virtual bool setData(const std::string& type, std::string data) = 0;
  // Empties the pasteboard and takes it for this program with the copy begun: from the moment
  // other programs see this program as its owner, they find the types whose data is set, with
  // that data. False when the pasteboard could not be taken (it is empty of ours either way),
  // or when no copy was begun.
  virtual bool offerCopy() = 0;
  // The types on offer, in the pasteboard's order (the declared order for this program's own).
  virtual std::vector<std::string> types() = 0;
  // The data of a type on offer; nothing when it is not on offer or cannot be had.
  virtual std::optional<std::string> dataForType(const std::string& type) = 0;

  // What a paste finds: the first of its candidate types on offer (nothing when none is) and
  // that type's data (nothing when it could not be had).
  struct Found {
    std::optional<std::string> type;
    std::optional<std::string> data;
    // A picture that came from another program as a PNG file may be checked to read whole while
    // its pieces arrived; true only when it was (false says nothing either way).
    bool pngReadsWhole = false;
  };
  using FoundHandler = std::function<void(Found)>;
  // Looks for the first of the candidates on offer and reads its data without keeping the
  // calling thread waiting for another program: `done` runs once with what was found, either
  // before this returns or later on a thread of the pasteboard's own. A backing that reads
  // other programs gives up on one that keeps it waiting too long (and logs it), then finds
  // nothing. Reads run one after another, in the order asked.
  virtual void readFirstAvailable(std::vector<std::string> candidates, FoundHandler done) = 0;
  // Ends every read under way or asked at once: each `done` has run, with nothing found, when
  // this returns.
  virtual void cancelReads() = 0;

  // The first of the candidates, in their order, that is on offer.
  std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& candidates);
  bool setString(const std::string& type, std::string text) { return setData(type, std::move(text)); }
  std::optional<std::string> stringForType(const std::string& type) { return dataForType(type); }
  // Local files as full paths, percent-decoded; URIs of other schemes are skipped.
  bool setFileNames(const std::vector<std::string>& paths);
  std::optional<std::vector<std::string>> fileNames();
};

// The check of a PNG set as the picture: whether it reads whole, with a W line when it does not
// and is taken off the pasteboard. It takes as long as inflating the picture's rows, so a
// backing that serves other programs makes it while the picture is already on offer. With
// `stop`, it is given up (true: nothing found against the picture) once that is set.
bool checkedCopiedPng(const std::string& png, const std::atomic<bool>* stop = nullptr);

// Whether picture data is a PNG file, or a TIFF file (by their signatures).
bool isPngFile(std::string_view data);
bool isTiffFile(std::string_view data);
// The kind of picture data by its signature, for what is said about it: "PNG", "JPEG", "GIF",
// "TIFF", "BMP", or "unrecognised picture".
const char* pictureKind(std::string_view data);

// Each path as a "file://" URI with what must be percent-encoded, CR LF after each line.
std::string fileUriList(const std::vector<std::string>& paths);
// The local paths of a URI list ("file:///p", "file://localhost/p"); comments, blank lines
// and URIs of other schemes or hosts are skipped. A local path that cannot be a text (a NUL once
// decoded, not UTF-8) is left out too and, with `refused`, named there as its URI written in
// ASCII.
std::vector<std::string> pathsFromUriList(const std::string& text, std::vector<std::string>* refused = nullptr);

}  // namespace mirovale
