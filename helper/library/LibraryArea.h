#pragma once
// The library area: lessons and their archives, file import, the clipboard exchange, the image
// library and the image folder, the webcam settings swap and the user guide. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "helper/bridge/Area.h"
#include "helper/bridge/EventTable.h"

namespace mirovale {

class AreaContext;
class ClipboardQueue;
class LessonArchive;
class XmlDocument;
class XmlNode;
struct LessonArchiveLimits;
struct Platform;

class LibraryArea : public Area {
 public:
  // Registers the library's rows ("exit" and "quit" clear the lesson before the dispatcher quits).
  explicit LibraryArea(AreaContext& context);
  ~LibraryArea() override;
  LibraryArea(const LibraryArea&) = delete;
  LibraryArea& operator=(const LibraryArea&) = delete;

  // ---- Lessons (LibraryAreaLessons.cpp) --------------------------------------------------------
  bool saveXML(const MovieValue& value);
  bool loadXML(const MovieValue& path);
  bool saveXMLDialog(const MovieValue& value);
  bool loadXMLDialog();
  bool clearLesson();
  // A lesson file opened from outside: loaded at once when the movie is loaded, else kept for
  // the movie's "loaded" event.
  bool launchFromXML(const std::string& path);
  // The "loaded" / "loadlesson" row: the movie is loaded, and a lesson kept for it is loaded now.
  bool movieLoaded();
  bool loadVideo(const std::optional<std::string>& path);
  // The temporary media folder packed; nothing when it holds no media or packing failed, which
  // *failed tells apart.
  std::unique_ptr<LessonArchive> compressedNode(bool* failed = nullptr);
  // A lesson archive in Base64 unpacked in place of the temporary media folder's content.
  bool outputZip(const std::optional<std::string>& archiveText);
  // The bounds a lesson's archive must keep to; the defaults until set.
  void setLessonArchiveLimits(const LessonArchiveLimits& limits);

  // ---- Clipboard (LibraryAreaClipboard.cpp) ----------------------------------------------------
  // "dataDrop" / "value" / the drop value; the send's answer.
  bool sendDataDroptoFlash(std::optional<std::string> value);
  bool loadBitmap(const MovieValue& value);
  // The clipboard commands run in the movie's order; a paste that waits for another program
  // answers YES, holds the clipboard commands after it, and sends its events when its read ends.
  bool clipboardGetData(bool flag);
  bool clipboardSetData(MovieValue value);
  bool clipboardCloneData(MovieValue value);
  // End of input: a paste still waiting for another program gets a short while more, then ends
  // as one that found nothing, so that the program ends within 2 s.
  void finishPastesSoon();
  // The program is ending: a paste still waiting is given up, the clipboard commands waiting
  // behind it are not run.
  void abandonPastes();
  // A paste waits for the pasteboard, or for its picture to be made.
  bool pasteWaiting() const;
  // The clipboard commands' queue, made on first use (tests hold its work).
  ClipboardQueue& clipboardQueue();

  // ---- File panels and import (LibraryAreaFileImport.cpp) --------------------------------------
  bool copyTempImage(const MovieValue& value);
  bool openFile(const MovieValue& value);

  // ---- Image library (LibraryAreaImageLibrary.cpp) ---------------------------------------------
  // A library file that cannot be read as one is set aside, so that the library starts again from
  // the template; false when it cannot be set aside (it stays as it is, and the movie gets the
  // template).
  bool sendingStartupInformation() override;
  bool addImage();
  bool updateCategoryXML(const MovieValue& value);
  bool deleteImage(const MovieValue& value);

  // ---- Image folder (LibraryAreaImageFolder.cpp) -----------------------------------------------
  // `file` is the image-folder file, `folder` the mirrored folder (or, in scanNode, the folder
  // whose category goes below `node`). The inner operations' answers never reach the movie.
  bool selectImageFolder(const MovieValue& value);
  bool selectNewImageFolder(bool chooseNew);
  bool refreshImageFolderAndSaveTo(const std::string& file);
  bool scanImageFolder(const std::string& folder, const std::optional<std::string>& file);
  bool scanNewImageFolder(const std::string& folder, const std::optional<std::string>& file);
  bool scanNode(XmlNode node, const std::string& folder, XmlDocument& document, const std::string& file);
  bool cleanFilesFrom(XmlDocument& document, XmlNode node, const std::string& file);

  // ---- Webcam settings swap (LibraryAreaWebcam.cpp) --------------------------------------------
  bool webcamSecure();
  bool webcamClose();

  // ---- User guide (LibraryAreaUserGuide.cpp) ---------------------------------------------------
  bool openUserGuideWithLang(const MovieValue& value);

  // ---- Read by tests and by the area's own code ----------------------------------------------
  Platform& platform() const { return platform_; }
  AreaContext& context() const { return context_; }
  const std::string& savedFilePath() const { return _savedFilePath; }
  bool loaded() const { return _loaded; }
  const std::optional<std::string>& cachedPath() const { return _cachedPath; }

  // The program is ending: pastes still waiting are given up.
  void programEnding() override;

 private:
  AreaContext& context_;
  Platform& platform_;
  // Whether the movie is loaded, the lesson handed over before it was, the last Save-as path.
  bool _loaded = false;
  std::optional<std::string> _cachedPath;
  std::string _savedFilePath;
  // None: the defaults. Shared, so that this header and the tear-down need not see the type.
  std::shared_ptr<const LessonArchiveLimits> lessonArchiveLimits_;
  // The clipboard commands in the movie's order, and the paste they wait for.
  std::shared_ptr<ClipboardQueue> clipboardQueue_;
  // The image library's file could not be read nor set aside at start: it was reported then, and
  // the movie works on the template.
  bool libraryLeftUnreadable_ = false;
};

}  // namespace mirovale
