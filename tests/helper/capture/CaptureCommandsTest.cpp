// The capture commands that take their picture at once, the picture the movie hands over, the
// transparency variables and the video-capture placeholders, on the simulated platform.

#include <gtest/gtest.h>

#include <filesystem>

#include "CaptureFixture.h"

namespace mirovale::test {
namespace {

using Event = SimMovieView::Event;

// Both command names write the whole screen to the same PNG under temp() and send one
// LoadScreenShot event naming it.
TEST_F(CaptureTest, ScreenshotWritesThePngAndAnnouncesIt) {
  makeHelper();
  for (const char* name : {"screenshot", "screenshotfortorch"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(send(name));
    std::string path = temp() + "/bramtelmirovalescreenshot.png";
    EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"LoadScreenShot", "Filename", path}}));
    ASSERT_TRUE(isPng(path));
    auto shot = pictureFile(path);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelsWide(), 1440);
    EXPECT_EQ(shot->pixelsHigh(), 900);
    // Four bytes per pixel, so this points at pixel x = 700 of row 300, compared below with the
    // synthetic screen's pixel there.
    const std::uint8_t* p = shot->row(300) + 700 * 4;
    EXPECT_EQ((SimWindowListImage::Rgba{p[0], p[1], p[2], p[3]}), SimWindowListImage::syntheticPixel(700, 300));
    // Removed so the second command's file cannot be the first one's left behind.
    removeTree(path);
  }

  // An unreadable screen makes the command answer NO, log the error once and send no event.
  screen().setReadable(false);
  EXPECT_FALSE(send("screenshot"));
  EXPECT_EQ(log.count('E', "Screenshot return nil data"), 1);
  EXPECT_TRUE(view->takeEvents().empty());
}

// Each value is width,height,x,y: "100,50,10,20" cuts a 100 × 50 area whose top-left corner is at
// (10, 20).
TEST_F(CaptureTest, AreaIsCutFromTheScreenWrittenAndStored) {
  makeHelper();
  std::string folder = home + "/pictures";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  struct Case {
    const char* value;
    const char* name;
    int x, y, width, height;
  } cases[] = {
      {"100,50,10,20", "area.jpg", 10, 20, 100, 50},
      {"100,50,10,20", "area.png", 10, 20, 100, 50},
      // Numbers are read as far as they go.
      {" 12abc,+7xyz,3,4", "loose.png", 3, 4, 12, 7},
      // A negative or huge side never asks for more than the screen.
      {"-100,99999999,0,0", "huge.png", 0, 0, 1440, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string path = folder + "/" + c.name;
    // The next save panel returns this path.
    panels().answer(path);
    ASSERT_TRUE(send("screenshotarea", std::string(c.value)));
    // A written area is stored: one Store event is sent, and the store text contains the path.
    EXPECT_EQ(view->takeEvents(), (std::vector<Event>{{"Store", "StoreData", "Refresh"}}));
    EXPECT_NE(storeText().find(path), std::string::npos);
    bool jpeg = std::string(c.name).ends_with(".jpg");
    EXPECT_TRUE(jpeg ? isJpeg(path) : isPng(path));
    auto area = pictureFile(path);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->pixelsWide(), c.width);
    EXPECT_EQ(area->pixelsHigh(), c.height);
    // JPEG is lossy, so exact pixel checks are made only on the PNG cases.
    if (jpeg) continue;
    // The area's first and last pixels must match the screen at the area's offset; for the huge
    // case that is (0, 0) and (1439, 899).
    for (auto [ax, ay] : {std::pair{0, 0}, std::pair{c.width - 1, c.height - 1}}) {
      const std::uint8_t* p = area->row(ay) + ax * 4;
      EXPECT_EQ((SimWindowListImage::Rgba{p[0], p[1], p[2], p[3]}),
                SimWindowListImage::syntheticPixel(c.x + ax, c.y + ay));
    }
  }
  // The panel's own type is preset to PNG and the dialog's type is left alone.
  EXPECT_EQ(capture().screenshotFileType(), 4u);
}

// A non-numeric first side, three or five parts, an empty value, a zero height and a missing value
// all answer NO before any panel is shown.
TEST_F(CaptureTest, AreaValuesThatAreNotFourSidesAnswerNoWithoutAPanel) {
  makeHelper();
  for (std::optional<std::string> value :
       {std::optional<std::string>("abc,10,0,0"), std::optional<std::string>("1,2,3"),
        std::optional<std::string>("1,2,3,4,5"), std::optional<std::string>(""),
        std::optional<std::string>("10,0,0,0"), std::optional<std::string>()}) {
    SCOPED_TRACE(value.value_or("(none)"));
    EXPECT_FALSE(send("screenshotarea", value));
  }
  EXPECT_TRUE(panels().requests.empty());

  // A cancelled panel answers NO and writes nothing.
  panels().cancel();
  // A well-formed value with a cancelled panel: the single panel request below is this one.
  EXPECT_FALSE(send("screenshotarea", std::string("10,10,0,0")));
  EXPECT_EQ(panels().requests.size(), 1u);
  EXPECT_TRUE(view->takeEvents().empty());
  EXPECT_EQ(storeText(), "");
}

// Without the shared OpenGL context there is no screenshot object, so all three picture commands
// answer NO, show no panel and leave temp() empty.
TEST_F(CaptureTest, AreaWithoutScreenshotObjectAnswersNoWithoutAPanel) {
  withoutScreenshotObject();
  makeHelper();
  EXPECT_FALSE(capture().hasScreenshot());
  EXPECT_FALSE(send("screenshotarea", std::string("10,10,0,0")));
  EXPECT_FALSE(send("screenshot"));
  EXPECT_FALSE(send("screenshotthumb", std::string("page")));
  EXPECT_TRUE(panels().requests.empty());
  EXPECT_TRUE(folderEntries(temp()).empty());
}

TEST_F(CaptureTest, SavedImageHoldsTheDecodedBytes) {
  makeHelper();
  std::string folder = home + "/saved";
  ASSERT_TRUE(std::filesystem::create_directory(folder));

  // Line breaks reach the handler as character references and are skipped like spaces.
  panels().answer(folder + "/hello.png");
  ASSERT_TRUE(send("saveimagehex", std::string("aGVs\r\nbG8=")));
  EXPECT_EQ(readFile(folder + "/hello.png"), "hello");

  // JPEG bytes under a "png" name stay JPEG bytes; the file is not stored.
  std::string jpeg = "\xFF\xD8\xFF\xE0 not much of a picture";
  std::string text = base64::encode(jpeg, base64::LineBreaks::Every64);
  // Inserts spaces and a tab after the eighth character; like line breaks, they are skipped when
  // decoding.
  text.insert(8, "  \t ");
  panels().answer(folder + "/photo.png");
  ASSERT_TRUE(send("saveimagehex", text));
  EXPECT_EQ(readFile(folder + "/photo.png"), jpeg);
  // saveimagehex writes the file but adds nothing to the store.
  EXPECT_EQ(storeText(), "");

  panels().answer(folder + "/nothing.png");
  // Text that does not decode logs an error and creates no file.
  EXPECT_FALSE(send("saveimagehex", std::string("!!!")));
  EXPECT_EQ(log.count('E', "Base64 image returns nil data"), 1);
  EXPECT_FALSE(pathExists(folder + "/nothing.png"));

  panels().cancel();
  EXPECT_FALSE(send("saveimagehex", std::string("aGVsbG8=")));
  // The panel's answer lies in a folder that does not exist, so the write fails and the failure is
  // logged.
  panels().answer(folder + "/missing/hello.png");
  EXPECT_FALSE(send("saveimagehex", std::string("aGVsbG8=")));
  EXPECT_EQ(log.count('E', "Failed to write image data to " + folder + "/missing/hello.png"), 1);
  EXPECT_TRUE(view->takeEvents().empty());
}

// The third command answers YES once its panel is answered and writes only after the panel is
// hidden, so the loop runs for 2 s before the file is checked.
TEST_F(CaptureTest, APictureNeverReplacesAFileWithoutTheUsersAgreement) {
  makeHelper();
  std::string existing = home + "/mine.jpg";
  struct Case {
    const char* event;
    std::optional<std::string> value;
    bool deferred;  // written when the panel is hidden
  };
  const Case cases[] = {{"screenshotarea", std::string("100,50,10,20"), false},
                        {"saveimagehex", std::string("aGVsbG8="), false},
                        {"screenshotsavedialog", std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    ASSERT_TRUE(writeFileAtomically(existing, "an earlier picture"));
    // "mine" typed, ".jpg" added: nobody was asked about "mine.jpg".
    panels().answer(home + "/mine");
    // Cleared so the warning count covers only this round.
    log.clear();
    bool answer = send(c.event, c.value);
    if (c.deferred) {
      EXPECT_TRUE(answer) << "the panel was answered; the picture is taken once the panel is hidden";
      loop().runFor(2);
    } else {
      EXPECT_FALSE(answer);
    }
    EXPECT_EQ(readFile(existing), "an earlier picture");
    EXPECT_EQ(log.countExact('W', "Failed to write image data to " + existing +
                                      ": already exists, and replacing it was not confirmed"),
              1);
    EXPECT_EQ(storeText(), "");
    view->takeEvents();

    // With the user's agreement it is replaced.
    panels().answer(home + "/mine", true);
    EXPECT_TRUE(send(c.event, c.value));
    loop().runFor(2);
    EXPECT_NE(readFile(existing), "an earlier picture");
    // Removes the store so the next case's empty store check starts clean.
    removeTree(preferences() + "/Bramtel/Bramtel/MiroVale/Store.xml");
  }
}

TEST_F(CaptureTest, SaveToFilenameTakesTheTypeFromTheExtension) {
  makeHelper();
  // The window level while each panel is up.
  std::vector<WindowLevel> levelsDuringPanels;
  // Records the window level while each panel runs; during all six it must be Normal, and after
  // each it must be ScreenSaver again.
  panels().onRun = [&] { levelsDuringPanels.push_back(app().windowLevel()); };
  struct Case {
    const char* answer;  // nullptr: cancel
    const char* path;
    std::uint32_t type;
  };
  // The extension sets the type regardless of case (.JPG gives 3). No extension adds ".jpg", and a
  // cancel leaves both outputs as they were.
  const Case cases[] = {
      {"/p/shot.JPG", "/p/shot.JPG", 3}, {"/p/shot.png", "/p/shot.png", 4},  {"/p/shot.gif", "/p/shot.gif", 2},
      {"/p/shot.tiff", "/p/shot.tiff", 0}, {"/p/shot", "/p/shot.jpg", 3},     {nullptr, "unchanged", 4},
  };
  for (const Case& c : cases) {
    if (c.answer) panels().answer(c.answer);
    else panels().cancel();
    // Preset values, so the cancelled case shows that nothing is written.
    SavePanelChoice choice{"unchanged", false};
    std::uint32_t type = 4;
    EXPECT_EQ(capture().saveToFilename(&choice, &type), c.answer != nullptr);
    EXPECT_EQ(choice.path, c.path);
    EXPECT_EQ(type, c.type) << c.path;
    EXPECT_EQ(app().windowLevel(), WindowLevel::ScreenSaver);
  }
  // Only the last panel request is checked for its title, message, allowed types and empty file
  // name.
  const auto& request = std::get<SavePanelRequest>(panels().requests.back());
  EXPECT_EQ(request.title, "Save Image");
  EXPECT_EQ(request.message, "Save an image file");
  EXPECT_EQ(request.allowedTypes, (std::vector<std::string>{"jpg", "png", "gif", "tiff"}));
  EXPECT_EQ(request.fileName, "");
  EXPECT_EQ(levelsDuringPanels, std::vector<WindowLevel>(6, WindowLevel::Normal));
}

TEST_F(CaptureTest, ThumbnailIsSentAsBase64LinesOfAFixedSizeJpeg) {
  makeHelper();
  ASSERT_TRUE(send("screenshotthumb", std::string("page1")));
  auto events = view->takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "ScreenshotThumbnail");
  EXPECT_EQ(events[0].element, "Thumbnail");
  // Split at the first comma only; the Base64 text after it contains none.
  auto parts = splitFront(events[0].value, 1);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], temp() + "/page1_print.jpg");
  EXPECT_TRUE(isJpeg(parts[0]));
  auto print = pictureFile(parts[0]);
  ASSERT_TRUE(print);
  EXPECT_EQ(print->pixelsWide(), 1440);
  EXPECT_NE(parts[1].find("\r\n"), std::string::npos);
  auto thumbnail = thumbnailPicture(parts[1]);
  ASSERT_TRUE(thumbnail) << "not lines of 64 characters joined by CR LF";
  EXPECT_EQ(thumbnail->pixelsWide(), 102);
  EXPECT_EQ(thumbnail->pixelsHigh(), 76);
  // The thumbnail neither hides the application nor records a request.
  EXPECT_FALSE(app().isHidden());
  // Unlike nextpgscreens, the thumbnail leaves no request to be finished later.
  EXPECT_EQ(capture().screenshotRequest(), 0u);
}

// Names containing a slash, "." and "..", empty names and missing names are refused by all three
// commands, without hiding the application or recording a request.
TEST_F(CaptureTest, PictureNamesMustBeSingleNames) {
  makeHelper();
  for (const char* event : {"screenshotthumb", "nextpgscreens", "screenshotbackground"}) {
    for (std::optional<std::string> value :
         {std::optional<std::string>("../outside"), std::optional<std::string>("a/b"),
          std::optional<std::string>(".."), std::optional<std::string>("."),
          std::optional<std::string>(""), std::optional<std::string>()}) {
      SCOPED_TRACE(std::string(event) + " " + value.value_or("(none)"));
      EXPECT_FALSE(send(event, value));
      EXPECT_FALSE(app().isHidden());
      EXPECT_EQ(capture().screenshotRequest(), 0u);
    }
  }
  // Drains the loop so that any deferred capture would have run before temp() and home are
  // checked.
  loop().drain();
  EXPECT_TRUE(folderEntries(temp()).empty());
  EXPECT_FALSE(pathExists(home + "/outside_print.jpg"));
  EXPECT_TRUE(view->takeEvents().empty());
}

TEST_F(CaptureTest, TransparencySetsTheMovieVariable) {
  makeHelper();
  // Command names match regardless of case, and each sets a movie variable of the same name with
  // an empty value.
  EXPECT_TRUE(send("transparencyenable"));
  EXPECT_TRUE(send("TransparencyDisable"));
  EXPECT_EQ(view->variables, (std::vector<std::pair<std::string, std::string>>{{"TransparencyEnable", ""},
                                                                              {"TransparencyDisable", ""}}));
  // With no movie view the call fails, is logged as a warning, and the command answers NO.
  helper->setFlashView(nullptr);
  EXPECT_FALSE(send("transparencydisable"));
  EXPECT_EQ(log.count('W', "callFlash failed for element TransparencyDisable"), 1);
}

// Each video-capture command answers NO and logs a NOT IMPLEMENTED warning naming its operation.
TEST_F(CaptureTest, VideoCapturePlaceholdersAnswerNo) {
  makeHelper();
  struct Case {
    const char* event;
    const char* operation;
  } cases[] = {{"videocapture", "videoCapture"},         {"videocapturefull", "fullVideoCapture"},
               {"videocapturestop", "stopVideoCapture"}, {"videocapturerecord", "recordVideoCapture"},
               {"videocapturestill", "stillVideoCapture"}, {"videocaptureclose", "closeVideoCapture"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_FALSE(send(c.event, std::string("x")));
    EXPECT_EQ(log.count('W', std::string("NOT IMPLEMENTED ") + c.operation + " "), 1);
  }
  EXPECT_TRUE(view->takeEvents().empty());
}

}  // namespace
}  // namespace mirovale::test
