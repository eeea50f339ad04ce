#include "helper/bridge/EventTable.h"

namespace mirovale {

namespace {

using A = EventRow::Argument;
using T = EventRow::Then;
using H = Helper;

std::vector<EventRow> makeTable() {
  return {
      {"exit", &H::clearLesson, A::None, T::Quit},
      {"quit", &H::clearLesson, A::None, T::Quit},
      {kStartupEventName, &H::startupRequest},
      {"savexml", &H::saveXML, A::Value},
      {"loadxml", &H::loadXML, A::LessonsPath},
      {"savexmlsavefiledialog", &H::saveXMLDialog, A::Value},
      {"loadxmlopenfiledialog", &H::loadXMLDialog},
      {"clearlesson", &H::clearLesson},
      {"loaded", &H::movieLoaded},
      {"loadlesson", &H::movieLoaded},
      {"screenshot", &H::screenshot},
      {"screenshotfortorch", &H::screenshot},
      {"screenshotsavedialog", &H::saveScreenshotDialog},
      {"screenshotarea", &H::selectAreaForScreenshot, A::Value},
      {"saveimagehex", &H::saveImageFromString, A::Value},
      {"screenrecordingstart", &H::startRecording, A::Value},
      {"screenrecordingstop", &H::stopRecording},
      {"videocapture", &H::videoCapture, A::Value},
      {"videocapturefull", &H::fullVideoCapture, A::Value},
      {"videocapturestop", &H::stopVideoCapture, A::Value},
      {"videocapturerecord", &H::recordVideoCapture, A::Value},
      {"videocapturestill", &H::stillVideoCapture, A::Value},
      {"videocaptureclose", &H::closeVideoCapture},
      {"transparencyenable", &H::transparency, A::Yes},
      {"transparencydisable", &H::transparency, A::No},
      {"screenshotthumb", &H::screenshotAsThumbnail, A::Value},
      {"screenshotbackground", &H::screenshotBackground, A::Value},
      {"nextpgscreens", &H::screenshotNextPage, A::Value},
      {"showflashbox", &H::showFlash},
      {"hideflashbox", &H::hideFlash},
      {"minimize", &H::minimise},
      {"raise", &H::raise},
      {"lower", &H::lower},
      {"addimage", &H::addImage},
      {"delimage", &H::deleteImage, A::Value},
      {"updatecategoryxml", &H::updateCategoryXML, A::Value},
      {"selectimagefolder", &H::selectImageFolder, A::Value},
      {"deletestore", &H::deleteStore, A::Value},
      {"deletestoreall", &H::deleteAllStores},
      {"deletefile", &H::deleteFile, A::Value},
      {"copyimagetemp", &H::copyTempImage, A::Value},
      {"openfile", &H::openFile, A::Value},
      {"loadbitmap", &H::loadBitmap, A::Value},
      {"clipboardgetdata", &H::clipboardGetData, A::TrueUnlessFalse},
      {"clipboardsetdata", &H::clipboardSetData, A::Value},
      {"clipboardclonedata", &H::clipboardCloneData, A::Value},
      {"webcamsecure", &H::webcamSecure},
      {"webcamclose", &H::webcamClose},
      {"openuserguide", &H::openUserGuideWithLang, A::Value},
      {"settings", &H::settings, A::Value},
      {"settingslocation", &H::settingsLocation},
      {"launchapp", &H::launchApplication, A::Value},
      {"restartmr", &H::restart, A::Value, T::QuitWhenYes},
      {"popup", &H::showMessage, A::Value},
      {"keypressed", &H::keyPressed, A::Value},
      {"flashactive", &H::activateFlash},
      {"keyboard", &H::keyboard},
      {"openword", &H::openWord, A::None, T::ActivateWhenYes},
      {"drawinword", &H::drawInWord, A::Value, T::ActivateWhenYes},
      {"openppt", &H::openPowerpoint, A::None, T::ActivateWhenYes},
      {"drawinppt", &H::drawInPowerpoint, A::Value, T::ActivateWhenYes},
      {"openxl", &H::openExcel, A::None, T::ActivateWhenYes},
      {"drawinxl", &H::drawInExcel, A::Value, T::ActivateWhenYes},
      {"openpages", &H::openPages, A::None, T::ActivateWhenYes},
      {"drawinpages", &H::drawInPages, A::Value, T::ActivateWhenYes},
      {"openkeynote", &H::openKeynote, A::None, T::ActivateWhenYes},
      {"drawinkeynote", &H::drawInKeynote, A::Value, T::ActivateWhenYes},
      {"opennumbers", &H::openNumbers, A::None, T::ActivateWhenYes},
      {"drawinnumbers", &H::drawInNumbers, A::Value, T::ActivateAlways, &H::numbersHasDocument},
  };
}

}  // namespace

const std::vector<EventRow>& eventTable() {
  static const std::vector<EventRow> table = makeTable();
  return table;
}

bool flagArgument(const EventRow& row, const MovieValue& value) {
  return row.argument == A::Yes || (row.argument == A::TrueUnlessFalse && value != "false");
}

const EventRow* findEventRow(std::string_view lowerCaseName) {
  for (const auto& row : eventTable()) {
    if (row.name == lowerCaseName) return &row;
  }
  return nullptr;
}

}  // namespace mirovale
