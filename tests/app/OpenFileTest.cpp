// Files opened from outside: handed to the dispatcher 1.0 s after each request, a recording to
// the movie's player, a lesson once the movie has reported itself loaded.

#include "ShellFixture.h"

namespace mirovale::test {
namespace {

TEST_F(ShellTest, LessonOpenedAtLaunchLoadsOnceTheMovieIsLoaded) {
  std::string lesson = bundle + "/Contents/Resources/lessons.mrz";
  MainInterface& main = load();
  main.finishLaunching({lesson});
  clearLines();

  // At 0.9 s nothing has been handed over yet; by 1.1 s the delayed handover has put the lesson in
  // the library area's cache.
  loop().runFor(0.9);
  EXPECT_FALSE(controller().helper().area<LibraryArea>()->cachedPath());
  loop().runFor(0.2);
  // Handed over, kept until the movie is loaded.
  EXPECT_EQ(controller().helper().area<LibraryArea>()->cachedPath(), lesson);
  EXPECT_EQ(controller().openedFilePath(), lesson);
  // Nothing goes to the movie until it reports "loaded".
  EXPECT_TRUE(lines().empty());

  // The "loaded" line sends the cached lesson as one LoadXML line, its XML in plain text.
  view->runLine("loaded");
  auto out = lines();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("LoadXML Value=<?xml"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("Welcome to MiroVale"), std::string::npos);
}

TEST_F(ShellTest, LessonOpenedWhileTheMovieIsLoadedLoadsAtOnce) {
  MainInterface& main = load();
  main.finishLaunching({});
  view->runLine("loaded");
  clearLines();
  // The movie is already loaded, so the lesson goes out as soon as the one-second delay has
  // passed.
  main.openFile(bundle + "/Contents/Resources/lessons.mrz");
  loop().runFor(1.0);
  EXPECT_NE(indexOf(lines(), "LoadXML Value="), -1);
}

struct OpenCase {
  const char* path;
  bool video;
};

TEST_F(ShellTest, PathHoldingBxvGoesToTheMoviePlayer) {
  const OpenCase cases[] = {
      {"/lessons/film.bxv", true},
      {"/class.bxv.d/lesson.mrz", true},  // anywhere in the path
      {"/lessons/FILM.BXV", false},       // the test is case-sensitive
      {"/lessons/maths.mrz", false},
  };
  MainInterface& main = load();
  main.finishLaunching({});
  // Paths that are not videos are only cached in the library area, and nothing is sent.
  for (const auto& c : cases) {
    clearLines();
    main.openFile(c.path);
    loop().runFor(1.0);
    if (c.video) {
      EXPECT_EQ(lines(), std::vector<std::string>{std::string("PlayVideoFile FileName=") + c.path}) << c.path;
    } else {
      EXPECT_TRUE(lines().empty()) << c.path;
      EXPECT_EQ(controller().helper().area<LibraryArea>()->cachedPath(), c.path);
    }
  }
}

// Each request has its own timer, so the first goes out at 1.0 s and the second at 1.5 s; neither
// is sent again in the five seconds after.
TEST_F(ShellTest, EachRequestIsHandedOverOnceInOrderOneSecondAfterItself) {
  MainInterface& main = load();
  main.finishLaunching({});
  clearLines();
  main.openFile("/a/first.bxv");
  loop().runFor(0.5);
  main.openFile("/a/second.bxv");
  loop().runFor(0.5);
  EXPECT_EQ(lines(), std::vector<std::string>{"PlayVideoFile FileName=/a/first.bxv"});
  loop().runFor(0.5);
  EXPECT_EQ(lines(), (std::vector<std::string>{"PlayVideoFile FileName=/a/first.bxv",
                                               "PlayVideoFile FileName=/a/second.bxv"}));
  loop().runFor(5);
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(ShellTest, RequestWithoutAPanelIsKeptButNotHandedOver) {
  load();
  // With no window, the request is stored as the opened path but never handed over, and
  // handleOpenedFileRequest without a path returns false.
  interface->controller().window = nullptr;
  EXPECT_TRUE(controller().application(application(), "/a/film.bxv"));
  loop().runFor(2);
  EXPECT_EQ(controller().openedFilePath(), "/a/film.bxv");
  EXPECT_EQ(indexOf(lines(), "PlayVideoFile"), -1);
  EXPECT_FALSE(controller().handleOpenedFileRequest(std::nullopt));
}

}  // namespace
}  // namespace mirovale::test
