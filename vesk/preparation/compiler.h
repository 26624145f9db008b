#pragma once

#include "vesk/core/answer.h"
#include "vesk/library/prepare_options.h"
#include "vesk/library/preparation_report.h"
#include "vesk/preparation/cancel_token.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vesk::preparation {

// The engine's reason for not making a pack: `code` and `message` of its error JSON.
struct CompilerProblem {
  QString code;
  QString message;
  bool operator==(const CompilerProblem&) const = default;

  // The problem in the engine's error JSON; code "internal" when it gives none.
  static CompilerProblem decode(const QByteArray& json);
};

// A prepare the engine answered with an error: `refused` is the book's own fault (too large,
// unreadable), `failed` everything else.
class CompilerError : public std::exception {
 public:
  enum class Kind { refused, failed };
  CompilerError(Kind kind, CompilerProblem problem);
  Kind kind() const { return kind_; }
  const CompilerProblem& problem() const { return problem_; }
  const char* what() const noexcept override { return what_.c_str(); }
  bool operator==(const CompilerError& other) const { return kind_ == other.kind_ && problem_ == other.problem_; }

 private:
  Kind kind_;
  CompilerProblem problem_;
  std::string what_;
};

// The engine's report didn't decode.
struct ReportDecodingError : std::runtime_error {
  ReportDecodingError() : std::runtime_error("The compiler's report couldn’t be read.") {}
};

struct Prepared {
  QByteArray pack;
  library::PreparationReport report;
};

// The only way into the engine for work. Each compiler owns one thread and runs every engine
// call there, one at a time in order of submission: the engine's result slots and progress
// registration belong to the calling thread, so they are set, used and cleared inside one item.
class Compiler {
 public:
  // For preparation jobs, thread "vesk.compiler".
  static Compiler& background();
  // For previews and covers, thread "vesk.compiler.interactive": never waits behind a job.
  static Compiler& interactive();

  explicit Compiler(QString label);
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  const QString& label() const { return label_; }

  // Typesets a book. `progress` runs on the compiler's thread with fractions from 0 to 1. A
  // cancelled token stops the engine at its next report. Throws CompilerError, Cancelled or
  // ReportDecodingError. The item always runs, even when the token is already cancelled.
  Answer<Prepared> prepare(QByteArray book, QString name, library::PrepareOptions options,
                           std::function<void(double)> progress = {}, CancelToken token = {});

  // Runs `item` on the compiler's thread after the items submitted before it, for a caller that
  // calls the synchronous parts below there and hears of the end its own way.
  void start(std::function<void()> item);

  // The book's cover picture; none when the engine finds none. Never fails.
  Answer<std::optional<QByteArray>> cover(QByteArray book);
  // The same for the book in the file at `path`, of which only what the cover needs is read.
  Answer<std::optional<QByteArray>> coverOfFile(QString path);

  // "major.minor.patch" of a packed engine version, and of the running engine.
  static QString versionText(std::uint32_t packed);
  static QString engineVersion();

  // The synchronous part of a prepare, on the calling thread.
  static Prepared prepareSync(const QByteArray& book, const QString& name,
                              const library::PrepareOptions& options,
                              const std::function<void(double)>& progress, const CancelToken& token);
  static std::optional<QByteArray> coverSync(const QByteArray& book);
  static std::optional<QByteArray> coverOfFileSync(const QString& path);

 private:
  template <class Work>
  auto submit(Work work) -> Answer<std::invoke_result_t<Work&>>;

  QString label_;
  QThreadPool thread_;
};

}  // namespace vesk::preparation
