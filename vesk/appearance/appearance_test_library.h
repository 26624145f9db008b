#pragma once

// A real library for the appearance tests: fixture books of our own text stored as originals,
// so the real engine prepares them, and a pack source the test releases by hand.

#include "tests/support/epub/epub_builder.h"
#include "vesk/appearance/appearance_preview.h"
#include "vesk/database/book_record.h"
#include "vesk/database/book_source_record.h"
#include "vesk/database/database_connection.h"
#include "vesk/database/original_record.h"
#include "vesk/window/window_test_library.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QPromise>
#include <QTimeZone>

#include <string>

namespace vesk::appearance::test {

// Eight pages or so of plain prose, one chapter of Greek, and more prose after it.
inline std::vector<std::uint8_t> greekBook() {
  std::string prose;
  for (int i = 0; i < 14; ++i)
    prose += "<p>The river ran slow and brown past the mill, and the miller counted his sacks twice "
             "over before the light went out of the sky and the carts came home along the lane.</p>";
  return vesk::test::EpubBuilder()
      .chapter("c1", "c1.xhtml", "<h1>Mill</h1>" + prose)
      .chapter("c2", "c2.xhtml",
               "<h1>Letter</h1><p>Καλημέρα, φίλε μου· το ποτάμι κυλά αργά δίπλα στον μύλο και ο μυλωνάς "
               "μετρά τα σακιά του δύο φορές πριν σβήσει το φως.</p>")
      .chapter("c3", "c3.xhtml", "<h1>Lane</h1>" + prose)
      .build();
}

// Two short chapters, a footnote and a table of contents.
inline std::vector<std::uint8_t> notedBook() {
  return vesk::test::EpubBuilder()
      .chapter("c1", "c1.xhtml",
               "<h1>Start</h1><p>A line<a epub:type=\"noteref\" id=\"r1\" href=\"n.xhtml#fn\">1</a> "
               "with a note.</p>")
      .chapter("c2", "c2.xhtml", "<h1>Middle</h1><p>The middle of the book.</p>")
      .chapter("n", "n.xhtml", "<aside epub:type=\"footnote\" id=\"fn\"><p>The note itself.</p></aside>")
      .build();
}

class AppearanceLibrary : public window::test::WindowLibrary {
 protected:
  shell::AppModel& openLibrary() { return open(false); }

  // Stores the file as the book's original and waits until the model shows the book.
  void addRealBook(const QString& id, const QString& title, const std::vector<std::uint8_t>& bytes,
                   const QString& readingStatus = QStringLiteral("unread")) {
    const auto& environment = *model_->environment();
    const QString sha = QString::fromStdString(environment.objects().put(bytes, library::ObjectStore::Kind::originals));
    const QDateTime at(QDate(2026, 2, 1), QTime(9, 0), QTimeZone::utc());
    database().writer->write([&](DatabaseConnection& c) {
      c.insert(OriginalRecord{sha, qint64(bytes.size()), id + ".epub", "epub", at, {}, {}, {}}, OnConflict::ignore);
      BookRecord book;
      book.id = id;
      book.title = book.sortTitle = title;
      book.currentSource = sha;
      book.readingStatus = readingStatus;
      book.addedAt = book.updatedAt = at.addSecs(++books_);
      c.insert(book);
      c.insert(BookSourceRecord{sha, id, sha.left(16), at});
    });
    ASSERT_TRUE(until([&] { return model_->book(id).has_value(); }));
  }

  // Runs a task of the preview to its end.
  static void finish(QCoro::Task<> task) {
    bool done = false;
    auto waiting = [](QCoro::Task<> t, bool& flag) -> QCoro::Task<> {
      co_await std::move(t);
      flag = true;
    }(std::move(task), done);
    ASSERT_TRUE(until([&] { return done; }));
  }

  LoadedPack copyOf(const QString& book, const library::PrepareOptions& options) {
    return QCoro::waitFor(providerSource(model_->environment())->pack(book, options));
  }

  int books_ = 0;
};

// Answers each request only when the test says so, in any order.
class HeldSource final : public PackSource {
 public:
  struct Ask {
    QString book;
    library::PrepareOptions options;
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
    std::optional<LoadedPack> answer;
    std::exception_ptr error;
  };

  QCoro::Task<LoadedPack> pack(QString book, library::PrepareOptions options) override {
    auto ask = std::make_shared<Ask>();
    ask->book = book;
    ask->options = options;
    ask->gate->start();
    asks.push_back(ask);
    QFuture<void> opened = ask->gate->future();
    co_await opened;
    if (ask->error) std::rethrow_exception(ask->error);
    LoadedPack copy = *ask->answer;
    co_return copy;
  }
  void discard(QString sha256) override { discarded.push_back(sha256); }

  void answer(std::size_t i, LoadedPack copy) {
    asks.at(i)->answer = std::move(copy);
    asks.at(i)->gate->finish();
  }
  void fail(std::size_t i, std::exception_ptr error) {
    asks.at(i)->error = std::move(error);
    asks.at(i)->gate->finish();
  }

  std::vector<std::shared_ptr<Ask>> asks;
  std::vector<QString> discarded;
};

}  // namespace vesk::appearance::test
