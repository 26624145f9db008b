// A whole file is read in pieces, a stop heard between them: a large book from a slow disk takes
// seconds to read, and a quit must not wait for its end.
#include "vesk/core/whole_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace vesk {
namespace {

struct Stop {};

TEST(WholeFile, ReadsEveryPieceAndHearsAStopBetweenThem) {
  QTemporaryDir dir;
  const QString path = dir.filePath("large.epub");
  QByteArray bytes(qsizetype(3 * whole_file::piece + 123), '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 % 251);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  int pieces = 0;
  EXPECT_EQ(readWholeFile(path, [&] { ++pieces; }), bytes);
  EXPECT_EQ(pieces, 5) << "four pieces and the read that finds the end";
  pieces = 0;
  EXPECT_THROW(readWholeFile(path, [&] {
                 if (++pieces == 2) throw Stop{};
               }),
               Stop);
  EXPECT_EQ(pieces, 2);

  QString error;
  EXPECT_EQ(readWholeFile(dir.filePath("missing"), {}, &error), std::nullopt);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(readWholeFile(dir.path(), {}), std::nullopt) << "a folder";
}

}  // namespace
}  // namespace vesk
