#pragma once
// A rescan of the image folder that reads the stored file as a stream: the stored text is read in
// pieces and written out again as the document writer writes it, with the entries of new pictures
// and folders appended where a rescan of the parsed document appends them. What is there keeps
// its identifiers, its order and its text; the file is replaced only when the whole new text is
// written and parses. A tree of any size takes a few megabytes, where the parsed document of a
// large tree takes far more than the tree itself.
//
// Main thread; one rescan per object.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "helper/library/PictureFolderTree.h"
#include "platform/Xml.h"

namespace mirovale {

class ImageFolderRescan {
 public:
  enum class Outcome {
    Written,         // the file holds the rescan
    NotWritten,      // the new file could not be written (logged)
    DoesNotParse,    // the stored file cannot be read as XML
    NoImageLibrary,  // the stored document holds no ImageLibrary element
  };

  ImageFolderRescan(std::string folder, std::string file) : folder_(std::move(folder)), file_(std::move(file)) {}

  // A stored document that holds more than the stream reads (a document type, processing
  // instructions, CDATA sections, namespaces, another encoding) is parsed and rescanned whole, as
  // ImageFolderMirror does, with the folder walk the stream made already, if any.
  Outcome run();

 private:
  friend class RescanCopy;

  enum class Walk { NotYet, NotListable, Made };

  std::optional<Outcome> stream();
  Outcome document();

  std::string folder_;
  std::string file_;
  Walk walk_ = Walk::NotYet;
  PictureFolderTree tree_;
};

// What a refresh needs of the stored file: whether it parses, and the location of its first
// ImageLibrary element (the root included): nothing without such an element or attribute.
struct StoredImageFolder {
  bool parses = false;
  std::optional<std::string> location;
  std::string error;  // why it does not parse
};
StoredImageFolder readStoredImageFolder(const std::string& file);

// The first ImageLibrary element of the document, the root element included.
XmlNode imageLibraryElement(const XmlDocument& document);
// The stored image-folder file parsed whole; nothing when it cannot be read or parsed.
std::unique_ptr<XmlDocument> parseImageFolderFile(const std::string& file, std::string* error = nullptr);

}  // namespace mirovale
