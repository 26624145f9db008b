// The Integrity row of Copies & Versions over a real library: what the last read of the book's
// original found, as the header says it, before and after the library is opened again.

#include "vesk/libraryviews/inspector_copies_tab.h"

#include "vesk/database/original_record.h"
#include "vesk/library/book_attention.h"
#include "vesk/window/info_row.h"
#include "vesk/window/window_test_library.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <span>

namespace vesk::libraryviews {
namespace {

using namespace std::chrono_literals;

const QByteArray wholeBytes = "# Emma\n\nThe whole book.\n";

// The steps run in the order a case lists them. Only later moves the clock, so a check or a look
// is dated by the later steps before it.
enum class Step { check, look, removeFile, changeByte, putBack, later };

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::optional<QString> row;        // the Integrity row's value
  std::optional<QString> reason;     // the header's
  std::optional<QString> reopened;   // the row once the library is opened again
};

class InspectorIntegrity : public window::test::WindowLibrary {
 protected:
  // The digest that put() returns names the stored file and ties the original, the book and its
  // source together. The steps need it to find the file on disk.
  QString storeEmma() {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(wholeBytes.data()), wholeBytes.size());
    const QString sha = QString::fromStdString(model_->environment()->objects().put(bytes, library::ObjectStore::Kind::originals));
    database().writer->write([&](DatabaseConnection& c) {
      using namespace library::testrows;
      c.insert(OriginalRecord{sha, wholeBytes.size(), "emma.md", "markdown", clock_->now(), {}, {}, {}});
      c.insert(book("emma", "Emma", sha, at(2)));
      c.insert(source(sha, "emma", at(2)));
    });
    return sha;
  }
  QString file(const QString& sha) const {
    return QString::fromStdString(
        model_->environment()->objects().url(library::ObjectStore::Kind::originals, sha.toStdString()).string());
  }
  // Writes past the object store, straight to the file, so the recorded digest stays that of the
  // whole text. Owner write permission is added first in case the file is read-only. After
  // removeFile there is no file to change, and opening it for writing creates it again.
  void write(const QString& sha, const QByteArray& bytes) {
    QFile f(file(sha));
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // A check or a look is waited for, so the next step doesn't touch the file in the middle of it.
  // The look waits for this original to be listed as absent, so a case may use it only after
  // removeFile.
  void run(Step step, const QString& sha) {
    switch (step) {
      case Step::check:
        model_->checkEveryFile();
        ASSERT_TRUE(until([&] { return !model_->backupRunning(); }));
        break;
      case Step::look:
        model_->lookForOriginals();
        ASSERT_TRUE(until([&] { return model_->absentOriginals().contains(sha); }));
        break;
      case Step::removeFile: ASSERT_TRUE(QFile::remove(file(sha))); break;
      case Step::changeByte: {
        QByteArray bytes = wholeBytes;
        // Turns "Emma" into "Eema". The length stays at 24 bytes, so the size can't give the
        // change away, only the contents can.
        bytes[3] = 'e';
        write(sha, bytes);
        break;
      }
      case Step::putBack: write(sha, wholeBytes); break;
      case Step::later: clock_->advance(15min); break;
    }
  }
  // What the tab and the header say once the books settle; none for a row that isn't there.
  std::pair<std::optional<QString>, std::optional<QString>> shown(const std::optional<QString>& expected,
                                                                  const std::optional<QString>& reason) {
    // Both are kept outside the lambda so that, when the wait runs out, the caller gets what was
    // last read and its comparison can show it. Each pass builds a new tab from the book as the
    // model has it then.
    std::optional<QString> row;
    std::optional<QString> header;
    const auto read = [&] {
      const library::Book* book = model_->findBook(QStringLiteral("emma"));
      if (!book) return false;
      CopiesTab tab(*model_, *book);
      const auto* integrity = tab.findChild<window::InfoRow*>(QStringLiteral("integrity"));
      row = integrity ? std::optional(qobject_cast<QLabel*>(integrity->value())->text()) : std::nullopt;
      header = library::attentionReason(*book);
      return row == expected && header == reason;
    };
    until(read, 10s);
    return {row, header};
  }
  // The same library, opened again as at a restart.
  void reopen() {
    // Holding the environment here lets the test see when the old model's other users have let go:
    // a count of 1 is this pointer alone. Only then is it released and the same folder opened by a
    // new environment, so the two don't overlap. The clock is passed on, so time continues.
    std::shared_ptr<shell::AppEnvironment> closing = model_->environment();
    const QString root = closing->location().root;
    model_.reset();
    ASSERT_TRUE(until([&] { return closing.use_count() == 1; }));
    closing.reset();
    shell::AppModel::Services services;
    services.clock = clock_;
    model_ = std::make_unique<shell::AppModel>(
        shell::LaunchResult(std::make_shared<shell::AppEnvironment>(shell::AppEnvironment::Mode::library,
                                                                    library::LibraryLocation{root}, nullptr, clock_,
                                                                    shell::AppEnvironment::Options{.watchSystem = false})),
        std::move(services));
  }
};

// Each case has one later step, so what the last read found is dated 09:15, a quarter of an hour
// after the start at 09:00. The library is opened again at 09:30. A result found by a check keeps
// its 09:15 across that, while the file missed by a look is dated 09:30.
TEST_F(InspectorIntegrity, TellsWhatTheLastReadOfTheFileFound) {
  using S = Step;
  const QString whole = QStringLiteral("Matches its SHA-256 \u00B7 checked today, 09:15");
  const Case cases[] = {
      {"whole", {S::later, S::check}, whole, std::nullopt, whole},
      {"damaged", {S::check, S::later, S::changeByte, S::check},
       QStringLiteral("Doesn\u2019t match its SHA-256 \u00B7 found today, 09:15"), QStringLiteral("Original file damaged"),
       QStringLiteral("Doesn\u2019t match its SHA-256 \u00B7 found today, 09:15")},
      {"missing, found by a check", {S::check, S::later, S::removeFile, S::check},
       QStringLiteral("Not on this computer \u00B7 found today, 09:15"), QStringLiteral("Original file missing"),
       QStringLiteral("Not on this computer \u00B7 found today, 09:15")},
      // The look at opening finds it gone again, at the time of that opening.
      {"missing, found by a look", {S::check, S::later, S::removeFile, S::look},
       QStringLiteral("Not on this computer \u00B7 found today, 09:15"), QStringLiteral("Original file missing"),
       QStringLiteral("Not on this computer \u00B7 found today, 09:30")},
      {"put back whole", {S::check, S::removeFile, S::check, S::later, S::putBack, S::check}, whole, std::nullopt, whole},
      {"damaged, then put back whole", {S::changeByte, S::check, S::later, S::putBack, S::check}, whole, std::nullopt,
       whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is put back for each case, as the one before left it at 09:30 and the expected
    // texts name fixed times.
    clock_->setNow(ManualClock::defaultStart());
    open(false);
    const QString sha = storeEmma();
    ASSERT_TRUE(until([&] { return model_->findBook(QStringLiteral("emma")) != nullptr; }));
    for (const Step step : c.steps) run(step, sha);
    const auto [row, header] = shown(c.row, c.reason);
    // A missing row is compared as "none", and as standard strings, so a failure prints readable
    // text.
    EXPECT_EQ(row.value_or("none").toStdString(), c.row.value_or("none").toStdString());
    EXPECT_EQ(header, c.reason);

    clock_->advance(15min);
    reopen();
    const auto [again, headerAgain] = shown(c.reopened, c.reason);
    EXPECT_EQ(again.value_or("none").toStdString(), c.reopened.value_or("none").toStdString())
        << "after the library is opened again";
    EXPECT_EQ(headerAgain, c.reason) << "after the library is opened again";

    // The next case starts from a library of its own.
    const QString root = model_->environment()->location().root;
    // The folder is removed only after the environment has no other holder and is released, as in
    // reopen(). The root was copied above because it is still needed after that.
    std::shared_ptr<shell::AppEnvironment> closing = model_->environment();
    model_.reset();
    ASSERT_TRUE(until([&] { return closing.use_count() == 1; }));
    closing.reset();
    QDir(root).removeRecursively();
  }
}

}  // namespace
}  // namespace vesk::libraryviews
