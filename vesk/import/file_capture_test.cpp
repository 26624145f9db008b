#include "vesk/import/file_capture.h"

#include "base/sha256.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace vesk::import {
namespace {
namespace fs = std::filesystem;

TEST(FileCapture, RefusesWhatIsNotOneWholePlainFileInItsFolder) {
  QTemporaryDir dir;
  const fs::path root = fs::path(dir.path().toStdString()) / "books";
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub/book.md") << "# Title\n";
  std::ofstream(root / "empty.md");
  std::ofstream(fs::path(dir.path().toStdString()) / "outside.md") << "elsewhere";
  fs::create_directories(fs::path(dir.path().toStdString()) / "books-other");
  std::ofstream(fs::path(dir.path().toStdString()) / "books-other/sibling.md") << "sibling";
  fs::create_symlink(root / "sub/book.md", root / "link.md");
  fs::create_directory_symlink(fs::path(dir.path().toStdString()), root / "up");

  struct Case {
    fs::path path;
    CaptureOptions options;
    std::optional<CaptureProblem> problem;
  };
  const CaptureOptions inFolder{.folder = root};
  const Case cases[] = {
      {root / "sub/book.md", inFolder, std::nullopt},
      {root / "gone.md", inFolder, CaptureProblem::missing},
      {root / "sub", inFolder, CaptureProblem::notRegular},
      {root / "link.md", inFolder, CaptureProblem::notRegular},
      {root / "empty.md", inFolder, CaptureProblem::empty},
      {root / "empty.md", {.folder = root, .refuseEmpty = false}, std::nullopt},
      {root / "sub/book.md", {.folder = root, .refuseEmpty = true, .limit = 7}, CaptureProblem::tooLarge},
      {root / "sub/book.md", {.folder = root, .refuseEmpty = true, .limit = 8}, std::nullopt},
      {root / "up/outside.md", inFolder, CaptureProblem::outsideFolder},
      {root / "up/books-other/sibling.md", inFolder, CaptureProblem::outsideFolder},
      // Its status says 0 bytes and reading gives more: a file that grew while it was read.
      {"/proc/self/status", {.folder = std::nullopt, .refuseEmpty = false}, CaptureProblem::changed},
  };
  for (const Case& c : cases) {
    const auto result = capture(c.path, c.options);
    if (c.problem) {
      ASSERT_TRUE(std::holds_alternative<CaptureProblem>(result)) << c.path;
      EXPECT_EQ(std::get<CaptureProblem>(result), *c.problem) << c.path;
    } else {
      ASSERT_TRUE(std::holds_alternative<Capture>(result)) << c.path;
      const Capture& got = std::get<Capture>(result);
      EXPECT_EQ(got.sha256, sha256Hex(std::span(got.data)));
      EXPECT_EQ(got.size, static_cast<std::int64_t>(fs::file_size(c.path)));
      EXPECT_NE(got.inode, 0u);
    }
  }
}

// A large book from a slow disk takes seconds to read: a stop is heard between its pieces.
TEST(FileCapture, AStopIsHeardBetweenThePiecesOfALargeFile) {
  QTemporaryDir dir;
  const fs::path file = fs::path(dir.path().toStdString()) / "large.epub";
  std::ofstream(file) << std::string(9 * (1 << 20) + 123, 'x');
  struct Stop {};
  int pieces = 0;
  const CaptureOptions counted{.folder = std::nullopt, .refuseEmpty = true, .limit = captureLimit, .between = [&] { ++pieces; }};
  ASSERT_TRUE(std::holds_alternative<Capture>(capture(file, counted)));
  EXPECT_GE(pieces, 10);
  pieces = 0;
  const CaptureOptions stopping{.folder = std::nullopt, .refuseEmpty = true, .limit = captureLimit, .between = [&] {
    if (++pieces == 3) throw Stop{};
  }};
  EXPECT_THROW(capture(file, stopping), Stop);
  EXPECT_EQ(pieces, 3);
}

}  // namespace
}  // namespace vesk::import
