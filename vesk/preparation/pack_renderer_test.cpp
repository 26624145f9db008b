// The one renderer: pages answered and drawn as the reader does, the open pack kept while the
// same id comes back, open failures by kind, and callers that can't come between another
// caller's open and its drawing.
#include "vesk/preparation/pack_renderer.h"
#include "vesk/preparation/test_failure.h"

#include "engine/pack/pack_writer.h"
#include "renderer/sample_edition.h"
#include "renderer/vesk_pack.h"
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>
#include <variant>

namespace vesk::preparation {
namespace {

using OpenError = PackRenderer::OpenError;
using Pages = PackRenderer::Pages;

QByteArray samplePack(const std::string& profile, std::uint32_t paragraphs) {
  auto written = engine::writePack(testing::sampleEdition(testing::proseBook(2, paragraphs), profile));
  const auto& bytes = std::get<std::vector<std::uint8_t>>(written);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QString idOf(const QByteArray& pack) {
  return QString::fromStdString(sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(pack.constData()),
                                                    static_cast<std::size_t>(pack.size()))));
}

// What the reader's own code draws for a page, called directly.
std::vector<std::uint8_t> drawnDirectly(const QByteArray& pack, int layout, int page) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(pack.constData());
  const auto length = static_cast<std::uint32_t>(pack.size());
  std::uint32_t width = 0, height = 0;
  if (vesk_pack_open(data, length, &width, &height) != 0) return {};
  std::vector<std::uint8_t> bits((width + 7) / 8 * height);
  if (vesk_pack_render_page(data, length, layout, page, 0, 1, bits.data(),
                            static_cast<std::uint32_t>(bits.size())) != 0)
    return {};
  return bits;
}

class PackRendererTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char name_[8] = "test";
  char* argv_[1] = {name_};
  QCoreApplication app_{argc_, argv_};
  PackRenderer& renderer_ = PackRenderer::shared();

  // The watchers the awaits let go of with deleteLater go with the test, as a running loop
  // would let them go.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  const QByteArray x4_ = samplePack("x4", 12);
  const QByteArray x3_ = samplePack("x3", 9);
};

TEST_F(PackRendererTest, AnswersAboutPagesAndDrawsThemAsTheReaderDoes) {
  struct Seen {
    std::int64_t width, height, pages;
    bool coverFlagged, pastEndFlagged, textPageFlagged;
    std::optional<PageBitmap> first, again, pastEnd;
    QString coverText, text;
    std::uint64_t position;
    std::int64_t pageOfPosition;
  };
  auto looking = renderer_.withPack(x4_, idOf(x4_), [](Pages& p) {
    const std::int64_t pages = p.pageCount(1, false);
    const int last = static_cast<int>(pages) - 1;
    return Seen{p.width(),
                p.height(),
                pages,
                p.pageFlag(1, 0),
                p.pageFlag(1, last + 1),
                p.pageFlag(1, last),
                p.render(1, last, false, true),
                p.render(1, last, false, true),
                p.render(1, last + 1, false, true),
                p.pageText(1, 0),
                p.pageText(1, last),
                p.pagePosition(1, last),
                p.page(1, p.pagePosition(1, last))};
  });
  const Seen seen = QCoro::waitFor(std::move(looking));

  EXPECT_EQ(seen.width, 480);
  EXPECT_EQ(seen.height, 800);
  ASSERT_GT(seen.pages, 2);
  EXPECT_TRUE(seen.coverFlagged);  // the cover page draws no footer
  EXPECT_TRUE(seen.pastEndFlagged);
  EXPECT_FALSE(seen.textPageFlagged);
  EXPECT_FALSE(seen.pastEnd);
  ASSERT_TRUE(seen.first && seen.again);
  EXPECT_EQ(seen.first->width, 480);
  EXPECT_EQ(seen.first->bits, drawnDirectly(x4_, 1, static_cast<int>(seen.pages) - 1));
  EXPECT_EQ(seen.first->bits, seen.again->bits);
  EXPECT_NE(*seen.first, *seen.again);  // two drawings, told apart by their ids
  EXPECT_EQ(seen.coverText, QString());
  EXPECT_FALSE(seen.text.isEmpty());
  EXPECT_GT(seen.position, 0u);
  EXPECT_EQ(seen.pageOfPosition, seen.pages - 1);
}

TEST_F(PackRendererTest, ThePackOpenUnderAnIdIsKeptUntilAnotherIdComes) {
  using Size = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(QCoro::waitFor(renderer_.open(x4_, QStringLiteral("same"))), Size(480, 800));
  // The same id with other bytes is taken for the pack already open: nothing is opened.
  EXPECT_EQ(QCoro::waitFor(renderer_.open(x3_, QStringLiteral("same"))), Size(480, 800));
  EXPECT_EQ(QCoro::waitFor(renderer_.open(x3_, QStringLiteral("other"))), Size(528, 792));
}

TEST_F(PackRendererTest, PacksThatDoNotOpenThrowTheirKind) {
  const auto changed = [&](std::size_t offset, char value) {
    QByteArray bytes = x4_;
    bytes[static_cast<qsizetype>(offset)] = value;
    return bytes;
  };
  const struct {
    const char* name;
    QByteArray bytes;
    OpenError::Kind kind;
  } cases[] = {
      {"empty", QByteArray(), OpenError::Kind::notAPack},
      {"short", x4_.left(1000), OpenError::Kind::notAPack},
      {"magic", changed(0, 'X'), OpenError::Kind::notAPack},
      {"version", changed(4, 9), OpenError::Kind::version},
      {"newer font set", changed(14, 17), OpenError::Kind::fontSet},
      {"damaged directory", changed(52, static_cast<char>(200)), OpenError::Kind::damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    const auto error = test::failureOf(renderer_.withPack(c.bytes, idOf(c.bytes), [&](Pages&) { ran = true; }));
    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const OpenError& e) {
      EXPECT_EQ(e.kind(), c.kind);
    }
    EXPECT_FALSE(ran);
    // A failed open forgets the id, so the same bytes are tried again rather than taken as open.
    EXPECT_TRUE(test::failureOf(renderer_.open(c.bytes, idOf(c.bytes))));
  }
  EXPECT_EQ(OpenError(9).kind(), OpenError::Kind::unknown);
  EXPECT_NE(OpenError(9), OpenError(10));
  EXPECT_EQ(OpenError(5), OpenError(5));
}

TEST_F(PackRendererTest, AnotherCallerCannotOpenItsPackBetweenACallersOpenAndDrawing) {
  // The cover code's questions: open, read the first page's flag, draw it. The first caller's
  // turn holds until the second has asked for another pack; its drawing is still of its own.
  std::promise<void> secondAsked;
  auto gate = secondAsked.get_future().share();
  struct Cover {
    std::int64_t width;
    bool flagged;
    std::optional<PageBitmap> page;
  };
  const auto cover = [](Pages& p) { return Cover{p.width(), p.pageFlag(1, 0), p.render(1, 1, false, true)}; };
  const std::vector<std::uint8_t> x4Page = drawnDirectly(x4_, 1, 1);
  const std::vector<std::uint8_t> x3Page = drawnDirectly(x3_, 1, 1);

  auto first = renderer_.withPack(x4_, idOf(x4_), [&](Pages& p) {
    const std::int64_t width = p.width();
    gate.wait();
    return Cover{width, p.pageFlag(1, 0), p.render(1, 1, false, true)};
  });
  auto second = renderer_.withPack(x3_, idOf(x3_), cover);
  auto third = renderer_.withPack(x4_, idOf(x4_), cover);
  secondAsked.set_value();

  const Cover a = QCoro::waitFor(std::move(first));
  const Cover b = QCoro::waitFor(std::move(second));
  const Cover c = QCoro::waitFor(std::move(third));
  EXPECT_EQ(a.width, 480);
  EXPECT_EQ(b.width, 528);
  EXPECT_EQ(c.width, 480);
  EXPECT_TRUE(a.flagged && b.flagged && c.flagged);
  ASSERT_TRUE(a.page && b.page && c.page);
  EXPECT_EQ(a.page->bits, x4Page);
  EXPECT_EQ(b.page->bits, x3Page);
  EXPECT_EQ(c.page->bits, x4Page);
  EXPECT_NE(x4Page, x3Page);
}

}  // namespace
}  // namespace vesk::preparation
