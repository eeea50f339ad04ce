// The library area's set-up: its rows of the event table.

#include "helper/library/LibraryArea.h"

#include "helper/bridge/AreaContext.h"
#include "helper/library/ClipboardQueue.h"
#include "helper/library/LessonArchive.h"

namespace mirovale {

// Both fields are references taken from `context`, so the context and its platform must outlive
// this area; the rows are registered here, so events reach the area from construction on.
LibraryArea::LibraryArea(AreaContext& context) : context_(context), platform_(context.platform()) {
  using A = EventRow::Argument;
  using T = EventRow::Then;
  using L = LibraryArea;
  // Each row names an event, the member it calls and how the event's value is passed (rows without
  // an argument kind take the table's default); "exit" and "quit" clear the lesson and then quit,
  // while "loaded" and "loadlesson" both run movieLoaded.
  context.events().add(*this, {
      {"exit", &L::clearLesson, A::None, T::Quit},
      {"quit", &L::clearLesson, A::None, T::Quit},
      {"savexml", &L::saveXML, A::Value},
      {"loadxml", &L::loadXML, A::LessonsPath},
      {"savexmlsavefiledialog", &L::saveXMLDialog, A::Value},
      {"loadxmlopenfiledialog", &L::loadXMLDialog},
      {"clearlesson", &L::clearLesson},
      {"loaded", &L::movieLoaded},
      {"loadlesson", &L::movieLoaded},
      {"addimage", &L::addImage},
      {"delimage", &L::deleteImage, A::Value},
      {"updatecategoryxml", &L::updateCategoryXML, A::Value},
      {"selectimagefolder", &L::selectImageFolder, A::Value},
      {"copyimagetemp", &L::copyTempImage, A::Value},
      {"openfile", &L::openFile, A::Value},
      {"loadbitmap", &L::loadBitmap, A::Value},
      {"clipboardgetdata", &L::clipboardGetData, A::TrueUnlessFalse},
      {"clipboardsetdata", &L::clipboardSetData, A::Value},
      {"clipboardclonedata", &L::clipboardCloneData, A::Value},
      {"webcamsecure", &L::webcamSecure},
      {"webcamclose", &L::webcamClose},
      {"openuserguide", &L::openUserGuideWithLang, A::Value},
  });
}

// Out of line: the fields of incomplete types are destroyed here.
LibraryArea::~LibraryArea() = default;

// Only the clipboard needs tearing down: abandonPastes does nothing when no clipboard command ever
// made the queue, and otherwise gives up a waiting paste and the commands behind it.
void LibraryArea::programEnding() { abandonPastes(); }

}  // namespace mirovale
