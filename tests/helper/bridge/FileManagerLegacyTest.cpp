// The file manager's older copy operation answers the copy's result; its handler is told of
// failures inside a folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "helper/bridge/FileManagerLegacy.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace mirovale {
namespace {

// The bundle holds a regular file and a named pipe; the pipe is an item the copy cannot take, so
// it is what reaches the handler.
TEST(FileManagerLegacyTest, CompCopyPathCopiesOnceAndNeverOverANameInUse) {
  std::string folder = test::makeTempFolder();
  std::string bundle = folder + "/MiroVale.xlam";
  ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
  ASSERT_TRUE(writeFileAtomically(bundle + "/macro", "DrawFromTemp"));
  ASSERT_EQ(mkfifo((bundle + "/pipe").c_str(), 0600), 0);

  std::vector<std::string> told;
  auto goOn = [&](const ItemCopyError& e) {
    told.push_back(e.path + ": " + e.reason);
    return true;
  };
  // With an empty handler the failure on the pipe makes the whole copy answer false, and no
  // destination folder is left behind.
  EXPECT_FALSE(file_manager_legacy::compCopyPath(bundle, folder + "/copy", {}));
  EXPECT_FALSE(pathExists(folder + "/copy"));
  // A handler that answers true lets the copy go on past the pipe: the copy succeeds and the
  // handler is told once, with the pipe's path and reason.
  EXPECT_TRUE(file_manager_legacy::compCopyPath(bundle, folder + "/copy", goOn));
  EXPECT_EQ(told, std::vector<std::string>{bundle + "/pipe: not a file, folder or link"});
  EXPECT_EQ(readFile(folder + "/copy/macro"), "DrawFromTemp");
  // The destination now exists, so a second copy to the same name is refused rather than merged
  // into it.
  EXPECT_FALSE(file_manager_legacy::compCopyPath(bundle, folder + "/copy", goOn)) << "the name is in use";
  removeTree(folder);
}

}  // namespace
}  // namespace mirovale
