// The save panel of the capture commands: where a picture goes, and in which image type.

#include "helper/capture/CaptureArea.h"

#include "helper/bridge/AreaContext.h"
#include "helper/bridge/NormalWindowLevel.h"
#include "platform/FilePanels.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/Text.h"

namespace mirovale {

namespace {

// Image file types as the capture commands name them.
constexpr std::uint32_t kTypeTIFF = 0;
constexpr std::uint32_t kTypeGIF = 2;
constexpr std::uint32_t kTypeJPEG = 3;

}  // namespace

bool CaptureArea::saveToFilename(SavePanelChoice* choice, std::uint32_t* type) {
  if (!choice || !type) return false;
  SavePanelRequest request{"Save Image", "Save an image file", {"jpg", "png", "gif", "tiff"}, homeFolder(), ""};
  std::optional<SavePanelChoice> chosen;
  {
    NormalWindowLevel level(*platform_.application);
    chosen = platform_.filePanels->runSavePanel(request);
  }
  if (!chosen) return false;
  std::string extension = asciiLowerCase(pathExtension(chosen->path));
  if (extension == "jpg") *type = kTypeJPEG;
  else if (extension == "gif") *type = kTypeGIF;
  else if (extension == "tiff") *type = kTypeTIFF;
  *choice = *chosen;
  return true;
}

}  // namespace mirovale
