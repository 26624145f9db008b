// The engine bridge: statuses become results or errors, progress and cancellation cross to
// the compiler's thread, and the two compilers don't wait for each other.
#include "vesk/preparation/compiler.h"

#include "tests/support/epub/epub_builder.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/partial_appearance.h"
#include "vesk/preparation/test_failure.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QThread>

namespace vesk::preparation {
namespace {

using library::PrepareOptions;

class CompilerTest : public ::testing::Test {
 protected:
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  static QByteArray epub() {
    const auto bytes = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>Hello, reader.</p>").build();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  }
  static PrepareOptions x4() {
    return PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), {});
  }

  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
};

TEST_F(CompilerTest, PreparesOnItsOwnThreadWithProgressFromZeroToOne) {
  std::vector<double> fractions;
  QString thread;
  const Prepared prepared = QCoro::waitFor(Compiler::background().prepare(epub(), "book.epub", x4(), [&](double f) {
    fractions.push_back(f);
    thread = QThread::currentThread()->objectName();
  }));
  EXPECT_FALSE(prepared.pack.isEmpty());
  EXPECT_EQ(prepared.report.bytes, prepared.pack.size());
  EXPECT_EQ(thread, "vesk.compiler");
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(CompilerTest, EngineStatusesBecomeErrors) {
  PrepareOptions unknownProfile = x4();
  unknownProfile.profile = "x9";
  CancelToken cancelled;
  cancelled.cancel();
  struct Case {
    const char* name;
    QByteArray book;
    PrepareOptions options;
    CancelToken token;
    std::optional<CompilerError::Kind> kind;  // none: the cancellation error
    QString code;
  };
  const std::vector<Case> cases{
      {"unknown profile, even when cancelled", epub(), unknownProfile, cancelled, CompilerError::Kind::failed, "options"},
      {"cancelled before it starts", epub(), x4(), cancelled, std::nullopt, {}},
      {"not a book", QByteArray("PK\x03\x04 broken"), x4(), {}, CompilerError::Kind::refused, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = test::failureOf(Compiler::background().prepare(c.book, "book.epub", c.options, {}, c.token));
    ASSERT_TRUE(error) << "prepared";
    try {
      std::rethrow_exception(error);
    } catch (const CompilerError& e) {
      ASSERT_TRUE(c.kind);
      EXPECT_EQ(e.kind(), *c.kind);
      if (!c.code.isEmpty()) {
        EXPECT_EQ(e.problem().code, c.code);
      }
      EXPECT_FALSE(e.problem().message.isEmpty());
    } catch (const Cancelled&) {
      EXPECT_FALSE(c.kind);
    }
  }
}

TEST_F(CompilerTest, ProblemsAndVersionsDecode) {
  EXPECT_EQ(CompilerProblem::decode(R"({"code":"too-large","message":"Too big."})"),
            (CompilerProblem{"too-large", "Too big."}));
  for (const char* broken : {"", "{}", R"({"code":"x"})", R"({"code":1,"message":"m"})", "[1]"})
    EXPECT_EQ(CompilerProblem::decode(broken), (CompilerProblem{"internal", "The compiler gave no reason."})) << broken;
  EXPECT_EQ(Compiler::versionText(512), "0.2.0");
  EXPECT_EQ(Compiler::versionText(0x010203), "1.2.3");
}

TEST_F(CompilerTest, CoversComeOnlyFromBooksThatHaveOne) {
  EXPECT_EQ(QCoro::waitFor(Compiler::interactive().cover(QByteArray("# A Markdown book\n"))), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(Compiler::interactive().cover(epub())), std::nullopt);

  vesk::test::EpubBuilder::Item picture;
  picture.id = "cover";
  picture.href = "cover.png";
  picture.mediaType = "image/png";
  picture.properties = "cover-image";  // an empty file
  const auto empty = vesk::test::EpubBuilder().chapter("c1", "c1.xhtml", "<p>Hello, reader.</p>").item(picture).build();
  const auto cover = QCoro::waitFor(
      Compiler::interactive().cover(QByteArray(reinterpret_cast<const char*>(empty.data()), qsizetype(empty.size()))));
  ASSERT_TRUE(cover);
  EXPECT_TRUE(cover->isEmpty());
}

}  // namespace
}  // namespace vesk::preparation
