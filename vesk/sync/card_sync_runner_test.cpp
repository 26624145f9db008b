#include "vesk/sync/card_sync_runner.h"

#include "vesk/sync/sync_test_library.h"
#include "tests/support/reader/fake_reader.h"
#include "tests/support/reader/run_task.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

namespace vesk::sync {
namespace {

using testing::at;
using testing::sha;
using vesk::testing::runTask;
namespace fs = std::filesystem;

QCoro::Task<void> cardDone() { co_return; }

constexpr std::uint64_t kMiB = CardVolume::chunkSize;

// The staging counts the run has passed on, for a fault hook on the copy's worker to wait for.
class Passed {
 public:
  void note(std::uint64_t done) {
    {
      const std::lock_guard lock(mutex_);
      done_ = done;
    }
    changed_.notify_all();
  }
  // False when the count doesn't come while the worker waits: the run holds it back.
  bool reaches(std::uint64_t done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done_ >= done; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t done_ = 0;
};

// A reader's card in a temporary folder, known to the library as reader "R".
class CardSync : public testing::SyncLibrary {
 protected:
  void SetUp() override {
    SyncLibrary::SetUp();
    vesk::testing::ensureCoreApplication();  // the copy's worker posts its progress to this thread
    cardRoot_ = fs::path(dir_.path().toStdString()) / "card";
    fs::create_directories(cardRoot_ / "vesk");
    std::ofstream(cardRoot_ / "vesk" / "index") << "reader";
    write([](DatabaseConnection& db) { db.insert(library::testrows::reader("R", "Desk", "x3", at(1))); });
  }

  CardVolume card(std::int64_t available = 64'000'000) const {
    CardVolume volume(cardRoot_);
    volume.setCapacitySource([available](const fs::path&) { return CardVolume::Capacity{available, 128'000'000}; });
    return volume;
  }

  CardSyncRunner::Outcome sync(CardVolume volume, const QString& reader = QStringLiteral("R"),
                               const std::atomic<bool>* cancel = nullptr) {
    CardSyncRunner runner{std::move(volume), store_, *objects_, db_, nullptr, reader, cancel};
    return runTask(runner.run(
        [this](const std::optional<TransferRunner::Step>& step) {
          steps_.push_back(step ? static_cast<int>(step->kind) : -1);
          if (step && step->kind == TransferRunner::Step::Kind::staging) {
            staged_.push_back(step->done);
            passed_.note(step->done);
          }
          return cardDone();
        },
        [this](const QString& line) {
          log_.push_back(line);
          return cardDone();
        }));
  }

  // A run that must end in a failure of `kind` whose message begins with `message` (empty when none).
  static void expectFailure(const std::function<void()>& run, TransferRunner::Failure::Kind kind, const char* message) {
    try {
      run();
      ADD_FAILURE() << "the run went on";
    } catch (const TransferRunner::Failure& failure) {
      EXPECT_EQ(failure.kind, kind);
      if (message)
        EXPECT_TRUE(failure.message.startsWith(QString::fromUtf8(message))) << failure.message.toStdString();
      else
        EXPECT_TRUE(failure.message.isEmpty()) << failure.message.toStdString();
    }
  }

  std::vector<TransferJobRecord> jobs() { return all<TransferJobRecord>("SELECT * FROM transfer_job"); }
  std::set<std::string> bookFiles() const {
    std::set<std::string> names;
    if (fs::exists(cardRoot_ / "vesk" / "books"))
      for (const auto& entry : fs::directory_iterator(cardRoot_ / "vesk" / "books")) names.insert(entry.path().filename());
    return names;
  }

  fs::path cardRoot_;
  std::vector<QString> log_;
  std::vector<int> steps_;
  std::vector<std::uint64_t> staged_;
  Passed passed_;
};

TEST_F(CardSync, CopiesSwitchesAndThenHasNothingToDo) {
  addPrepared("B1", "Emma", "e1", 3000, 2);
  addPrepared("B2", "Sanditon", "c3", 2000, 1);
  std::ofstream(cardRoot_ / "vesk" / "staging.keep");  // not ours: left alone
  fs::create_directories(cardRoot_ / "vesk" / "staging");
  std::ofstream(cardRoot_ / "vesk" / "staging" / "stale.part") << "x";

  const auto first = sync(card());
  EXPECT_EQ(first.added, 2);
  EXPECT_EQ(first.generation, 1u);
  EXPECT_EQ(first.books.size(), 2u);
  EXPECT_EQ(first.sent, 5000u);
  EXPECT_EQ(first.note, QStringLiteral("Its reading places, bookmarks and passages come here when the reader next connects by USB."));
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_TRUE(log_[0].startsWith(QString::fromUtf8("Put on “Emma” ("))) << log_[0].toStdString();
  EXPECT_EQ(bookFiles().size(), 2u);
  EXPECT_TRUE(fs::is_empty(cardRoot_ / "vesk" / "staging"));
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].status, ReaderStore::Status::committed);
  EXPECT_EQ(jobs()[0].phase, ReaderStore::Phase::complete);
  EXPECT_EQ(journal("sync"), std::vector<QString>{"Synced Desk"});
  EXPECT_EQ(read([](DatabaseConnection& db) {
              return db.fetchValues<qint64>("SELECT acked_bytes FROM transfer_item ORDER BY acked_bytes DESC");
            }),
            (std::vector<qint64>{3000, 2000}))
      << "each copy's bytes are acknowledged";
  const std::vector<int> expected = {-1, 0, 0, 0, 0, 2, 3, 4};
  EXPECT_EQ(steps_, expected);

  log_.clear();
  const auto second = sync(card());
  EXPECT_EQ(second.added + second.updated + second.removed, 0);
  EXPECT_EQ(second.note, std::nullopt);
  EXPECT_EQ(second.generation, 1u);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(CardSync, TakesOffBooksTakenOffReaders) {
  addPrepared("B1", "Emma", "e1", 3000, 2);
  sync(card());
  write([](DatabaseConnection& db) { db.execute("UPDATE book SET on_readers = 0 WHERE id = 'B1'"); });
  log_.clear();
  const auto outcome = sync(card());
  EXPECT_EQ(outcome.removed, 1);
  EXPECT_EQ(outcome.generation, 2u);
  EXPECT_TRUE(bookFiles().empty());
  EXPECT_EQ(log_, std::vector<QString>{QString::fromUtf8("Took off “Emma”.")});
}

// The card is too full for the new book until the one taken off readers goes: a first pass
// takes it off and switches the card, a second puts the new one on and is cancelled. The run
// then says the card switched, with what the first pass did.
TEST_F(CardSync, StoppedAfterAPassSwitchedTheCardSaysSo) {
  addPrepared("B1", "Emma", "e1", 3000, 2);
  sync(card());
  write([](DatabaseConnection& db) { db.execute("UPDATE book SET on_readers = 0 WHERE id = 'B1'"); });
  addPrepared("B2", "Sanditon", "c3", 2 * kMiB + 1000, 3);

  CardVolume volume(cardRoot_);
  volume.setCapacitySource([this](const fs::path&) {
    const std::int64_t room = bookFiles().empty() ? 64'000'000 : std::int64_t(2 * kMiB + 10'000);
    return CardVolume::Capacity{room, 128'000'000};
  });
  std::atomic<bool> cancel = false;
  volume.setFaultHook([&](std::string_view call) {
    if (call == "write pack") cancel = true;
    return CardVolume::FaultAction::proceed;
  });
  log_.clear();
  try {
    sync(volume, QStringLiteral("R"), &cancel);
    ADD_FAILURE() << "the run went on";
  } catch (const ReaderSyncRunner::Interrupted& interrupted) {
    EXPECT_TRUE(interrupted.outcome.committed);
    EXPECT_EQ(interrupted.outcome.removed, 1);
    EXPECT_EQ(interrupted.outcome.generation, 2u);
    try {
      std::rethrow_exception(interrupted.error);
    } catch (const TransferRunner::Failure& failure) {
      EXPECT_EQ(failure.kind, TransferRunner::Failure::Kind::canceled);
    }
  }
  EXPECT_EQ(log_, std::vector<QString>{QString::fromUtf8("Took off “Emma”.")});
  EXPECT_EQ(card().readCatalog()->generation, 2u);
  EXPECT_TRUE(bookFiles().empty());
}

TEST_F(CardSync, RefusesWithoutChangingTheCard) {
  addPrepared("B1", "Emma", "e1", 3000, 2);
  const auto refusal = [&](CardVolume volume, const QString& reader = QStringLiteral("R")) -> QString {
    try {
      sync(std::move(volume), reader);
    } catch (const TransferRunner::Failure& failure) {
      return failure.message;
    }
    return {};
  };
  EXPECT_EQ(refusal(card(), QStringLiteral("nobody")), QString::fromUtf8("This card’s reader isn’t in your library."));
  // Free space must cover the copies and 2 MiB more: a byte less and the book doesn't fit.
  EXPECT_EQ(sync(card(3000 + 2 * 1024 * 1024 - 1)).notFitting, std::vector<QString>{"Emma"});
  EXPECT_TRUE(bookFiles().empty());
  EXPECT_FALSE(fs::exists(cardRoot_ / "vesk" / "catalog.a"));

  CardCatalog last{UINT32_MAX, CardCatalog::Slot::a, {}};
  const auto bytes = last.encode();
  std::ofstream(cardRoot_ / "vesk" / "catalog.a", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(refusal(card()), QString::fromUtf8("This card’s library can’t advance further."));
  fs::remove(cardRoot_ / "vesk" / "catalog.a");

  EXPECT_EQ(sync(card(3000 + 2 * 1024 * 1024)).added, 1);
}

TEST_F(CardSync, DamagedCatalogWithAnIndexChangesNothing) {
  addPrepared("B1", "Emma", "e1", 3000, 2);
  std::ofstream(cardRoot_ / "vesk" / "catalog.a") << "NNCT but not a catalog";
  const auto outcome = sync(card());
  EXPECT_EQ(outcome.problems,
            std::vector<QString>{QString::fromUtf8("This card’s catalog is damaged. Put the card back in its reader and connect it by USB.")});
  EXPECT_TRUE(bookFiles().empty());
  EXPECT_TRUE(jobs().empty());

  fs::remove(cardRoot_ / "vesk" / "index");  // not a reader's card: treated as one without a catalog
  EXPECT_EQ(sync(card()).added, 1);
  EXPECT_EQ(card().readCatalog()->slot, CardCatalog::Slot::a);
}

TEST_F(CardSync, AFailedCopyLeavesTheLibraryAndSaysWhy) {
  addPrepared("B1", "Emma", "e1", 3000, 2);
  CardVolume failing = card();
  failing.setFaultHook([](std::string_view call) {
    return call == "write pack" ? CardVolume::FaultAction::fail : CardVolume::FaultAction::proceed;
  });
  try {
    sync(failing);
    FAIL() << "the copy failed silently";
  } catch (const TransferRunner::Failure& failure) {
    EXPECT_TRUE(failure.message.startsWith(QStringLiteral("Copying to the card stopped: couldn’t write ")))
        << failure.message.toStdString();
    EXPECT_TRUE(failure.message.endsWith(QStringLiteral(" to the card. Its library hasn’t changed.")))
        << failure.message.toStdString();
  }
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].status, ReaderStore::Status::notCommitted);
  EXPECT_EQ(jobs()[0].phase, ReaderStore::Phase::canceled);
  EXPECT_FALSE(card().readCatalog());
}

// The worker waits before each mebibyte, and before syncing the pack, until the previous count
// has reached the run's caller: a run that held the counts back until the copy ended would not
// pass them on in time.
TEST_F(CardSync, EachMebibyteIsPassedOnWhileThePackIsStillBeingWritten) {
  const std::uint32_t size = 3 * kMiB + 1000;
  addPrepared("B1", "Emma", "e1", size, 2);
  CardVolume gated = card();
  std::uint64_t writes = 0;
  std::vector<std::uint64_t> late;
  gated.setFaultHook([&](std::string_view call) {
    const std::uint64_t awaited = call == "write pack" ? kMiB * writes++ : call == "sync pack" ? size : 0;
    if (!passed_.reaches(awaited)) late.push_back(awaited);
    return CardVolume::FaultAction::proceed;
  });

  EXPECT_EQ(sync(gated).added, 1);
  EXPECT_TRUE(late.empty()) << "counts held back until the copy ended: " << late.size();
  const std::vector<std::uint64_t> expected = {0, kMiB, 2 * kMiB, 3 * kMiB, size};
  EXPECT_EQ(staged_, expected);
  const std::vector<int> steps = {-1, 0, 0, 0, 0, 0, 2, 3, 4};
  EXPECT_EQ(steps_, steps);
  EXPECT_EQ(bookFiles().size(), 1u);
}

// A fault or cancel on the worker, just before the second mebibyte, ends the run as it always
// has: the transfer isn't committed and the card keeps its library.
TEST_F(CardSync, AFaultOrCancelDuringTheCopyEndsTheRun) {
  struct Case {
    const char* name;
    CardVolume::FaultAction action;
    bool cancels;
    TransferRunner::Failure::Kind kind;
    const char* message;  // its beginning; none when canceled
    bool partLeft;        // a death tidies nothing up
  };
  const Case cases[] = {
      {"failed write", CardVolume::FaultAction::fail, false, TransferRunner::Failure::Kind::refused,
       "Copying to the card stopped: couldn’t write ", false},
      {"death", CardVolume::FaultAction::die, false, TransferRunner::Failure::Kind::refused,
       "Copying to the card stopped: the program stopped here", true},
      {"cancel", CardVolume::FaultAction::proceed, true, TransferRunner::Failure::Kind::canceled, nullptr, false},
  };
  addPrepared("B1", "Emma", "e1", 2 * kMiB + 1000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cardRoot_ / "vesk" / "staging");
    staged_.clear();
    std::atomic<bool> cancel = false;
    CardVolume faulty = card();
    int writes = 0;
    faulty.setFaultHook([&](std::string_view call) {
      if (call != "write pack" || ++writes != 2) return CardVolume::FaultAction::proceed;
      if (c.cancels) cancel = true;
      return c.action;
    });
    expectFailure([&] { sync(faulty, QStringLiteral("R"), &cancel); }, c.kind, c.message);
    const std::vector<std::uint64_t> staged = {0, kMiB};
    EXPECT_EQ(staged_, staged);
    EXPECT_EQ(jobs().back().status, ReaderStore::Status::notCommitted);
    EXPECT_EQ(jobs().back().phase, ReaderStore::Phase::canceled);
    EXPECT_EQ(fs::is_empty(cardRoot_ / "vesk" / "staging"), !c.partLeft);
    EXPECT_TRUE(bookFiles().empty());
    EXPECT_FALSE(card().readCatalog());
  }
}

// A count the run can't pass on ends the run with that failure. The worker is held before its
// second mebibyte until the run has taken the failure in: it then stops before or after that
// mebibyte, and the unfinished pack leaves neither the staging folder nor the books behind.
TEST_F(CardSync, AFailedProgressReportStopsTheCopy) {
  struct Case {
    const char* name;
    void (*fail)();
    TransferRunner::Failure::Kind kind;
    const char* message;  // none when canceled
  };
  const Case cases[] = {
      {"canceled", [] { throw links::Cancelled(); }, TransferRunner::Failure::Kind::canceled, nullptr},
      {"error", [] { throw std::runtime_error("the window closed"); }, TransferRunner::Failure::Kind::refused,
       "Copying to the card stopped: the window closed"},
  };
  addPrepared("B1", "Emma", "e1", 6 * kMiB + 1000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int writes = 0;
    CardVolume gated = card();
    gated.setFaultHook([&](std::string_view call) {
      if (call == "write pack" && ++writes == 2) {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(opened.wait_for(lock, std::chrono::seconds(20), [&] { return open; }));
      }
      return CardVolume::FaultAction::proceed;
    });
    CardSyncRunner runner{std::move(gated), store_, *objects_, db_, nullptr, QStringLiteral("R"), nullptr};
    auto progress = [&](const std::optional<TransferRunner::Step>& step) {
      if (step && step->kind == TransferRunner::Step::Kind::staging && step->done > 0) {
        // Runs once the run has dealt with the failure and waits again.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
              const std::lock_guard lock(mutex);
              open = true;
              opened.notify_all();
            },
            Qt::QueuedConnection);
        c.fail();
      }
      return cardDone();
    };
    expectFailure([&] { runTask(runner.run(progress, {})); }, c.kind, c.message);
    EXPECT_LE(writes, 2) << "the copy went on after its count was refused";
    EXPECT_EQ(jobs().back().status, ReaderStore::Status::notCommitted);
    EXPECT_EQ(jobs().back().phase, ReaderStore::Phase::canceled);
    EXPECT_TRUE(fs::is_empty(cardRoot_ / "vesk" / "staging"));
    EXPECT_TRUE(bookFiles().empty());
    EXPECT_FALSE(card().readCatalog());
  }
}

// A catalog write that fails is settled from what the card then holds: committed when the new
// slot took effect (only its read-back failed), refused when the card kept its library.
TEST_F(CardSync, AFailedCatalogWriteIsSettledFromTheCard) {
  addPrepared("B1", "Emma", "e1", 3000, 2);
  CardVolume readBackFails = card();
  bool written = false;
  readBackFails.setFaultHook([&](std::string_view call) {
    if (call == "sync catalog") written = true;
    if (call == "read catalog" && written) {
      written = false;
      return CardVolume::FaultAction::fail;
    }
    return CardVolume::FaultAction::proceed;
  });
  EXPECT_EQ(sync(readBackFails).added, 1);
  EXPECT_EQ(jobs().back().status, ReaderStore::Status::committed);

  write([](DatabaseConnection& db) { db.execute("UPDATE book SET on_readers = 0 WHERE id = 'B1'"); });
  CardVolume writeFails = card();
  writeFails.setFaultHook([](std::string_view call) {
    return call == "write catalog" ? CardVolume::FaultAction::fail : CardVolume::FaultAction::proceed;
  });
  try {
    sync(writeFails);
    FAIL() << "a failed switch was reported as done";
  } catch (const TransferRunner::Failure& failure) {
    EXPECT_EQ(failure.message, QString::fromUtf8("The card kept its library: couldn’t write the new catalog to the card."));
  }
  EXPECT_EQ(jobs().back().status, ReaderStore::Status::notCommitted);
  EXPECT_EQ(jobs().back().phase, ReaderStore::Phase::interrupted);
  EXPECT_EQ(card().readCatalog()->generation, 1u);
  EXPECT_EQ(bookFiles().size(), 1u);
}

}  // namespace
}  // namespace vesk::sync
