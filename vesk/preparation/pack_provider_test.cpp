// Preview packs: concurrent callers share one preparation, stored copies are served from disk,
// a missing file is prepared again, and layouts are found by size.
#include "vesk/preparation/pack_provider.h"

#include "vesk/database/edition_record.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/partial_appearance.h"
#include "vesk/preparation/preparation_queue.h"
#include "vesk/preparation/preparation_test_library.h"
#include "vesk/preparation/test_failure.h"

#include <qcoro/qcorotask.h>

#include <filesystem>

namespace vesk::preparation {
namespace {

using library::PrepareOptions;

class PackProviderTest : public test::PreparationLibrary {
 protected:
  void SetUp() override {
    PreparationLibrary::SetUp();
    queue_ = std::make_unique<PreparationQueue>(database_, *objects_, Compiler::background(), clock_);
    provider_ = std::make_unique<PackProvider>(database_, *objects_, *queue_, Compiler::interactive(), clock_);
  }
  static PrepareOptions x4(std::int64_t size) {
    auto options = PrepareOptions::forProfile(*library::DeviceProfile::profile(QStringLiteral("x4")), {});
    options.size = size;
    return options;
  }

  std::unique_ptr<PreparationQueue> queue_;
  std::unique_ptr<PackProvider> provider_;
};

TEST_F(PackProviderTest, ConcurrentCallersForOneCopyShareOnePreparation) {
  addBook("B1", "Fixture", fixtureBook("A preview."));
  std::optional<LoadedPack> first, second;
  // Named: a coroutine lambda's captures live in its closure, which must outlive the coroutine.
  auto ask = [&](std::optional<LoadedPack>& into) -> QCoro::Task<> {
    auto task = provider_->pack("B1", x4(18));
    into = co_await std::move(task);
  };
  auto a = ask(first);
  auto b = ask(second);
  ASSERT_TRUE(processEventsUntil([&] { return first && second; }));
  EXPECT_EQ(first->sha256, second->sha256);
  // One piece of work hands both callers the very same bytes.
  EXPECT_EQ(first->data.constData(), second->data.constData());
  EXPECT_EQ(all<EditionRecord>().size(), 1u);
  EXPECT_EQ(first->layoutIndex(18), 1);
  EXPECT_EQ(first->layoutIndex(12), std::nullopt);
}

TEST_F(PackProviderTest, StoredCopiesAreServedAndMissingFilesPreparedAgain) {
  addBook("B1", "Fixture", fixtureBook("A stored copy."));
  const LoadedPack made = QCoro::waitFor(provider_->pack("B1", x4(14)));
  const auto row = all<EditionRecord>().front();

  PackProvider fresh(database_, *objects_, *queue_, Compiler::interactive(), clock_);
  EXPECT_EQ(QCoro::waitFor(fresh.pack("B1", x4(14))).data, made.data);

  std::filesystem::remove(objects_->url(library::ObjectStore::Kind::packs, made.sha256.toStdString()));
  PackProvider again(database_, *objects_, *queue_, Compiler::interactive(), clock_);
  EXPECT_EQ(QCoro::waitFor(again.pack("B1", x4(14))).sha256, made.sha256);
  ASSERT_EQ(all<EditionRecord>().size(), 1u);
  EXPECT_NE(all<EditionRecord>().front().id, row.id);
  EXPECT_TRUE(objects_->contains(library::ObjectStore::Kind::packs, made.sha256.toStdString()));

  const auto error = test::failureOf(fresh.pack("no-such-book", x4(14)));
  ASSERT_TRUE(error) << "served a pack";
  try {
    std::rethrow_exception(error);
  } catch (const CompilerError& e) {
    EXPECT_EQ(e.problem(), (CompilerProblem{"missing", "This book isn’t in the library."}));
  }
}

}  // namespace
}  // namespace vesk::preparation
