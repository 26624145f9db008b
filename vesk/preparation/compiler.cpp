#include "vesk/preparation/compiler.h"

#include "vesk/preparation/off_thread.h"

#include "engine/api/vesk_engine.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <variant>

namespace vesk::preparation {

namespace {

QByteArray slot(std::uint32_t index) {
  const std::uint8_t* data = vesk_engine_result_data(index);
  if (!data) return {};
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(vesk_engine_result_len(index)));
}

struct ProgressBox {
  const std::function<void(double)>* report;
  const CancelToken* token;
  std::optional<uint32_t> reported;
};

int32_t progressCallback(void* context, uint32_t done, uint32_t total) {
  auto* box = static_cast<ProgressBox*>(context);
  // The engine asks again with the same count, often, while it reads and sets: only a new
  // count is reported.
  if (*box->report && box->reported != done)
    (*box->report)(total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total));
  box->reported = done;
  return box->token->isCancelled() ? 0 : 1;
}

// Clears the thread's progress registration whatever way the item ends.
struct Registration {
  explicit Registration(ProgressBox* box) { vesk_engine_set_progress(&progressCallback, box); }
  ~Registration() { vesk_engine_set_progress(nullptr, nullptr); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
};

const std::uint8_t* bytes(const QByteArray& data) {
  // An empty array still passes a valid pointer.
  return reinterpret_cast<const std::uint8_t*>(data.constData());
}

}  // namespace

CompilerProblem CompilerProblem::decode(const QByteArray& json) {
  const auto value = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (value.is_object()) {
    const auto code = value.find("code");
    const auto message = value.find("message");
    if (code != value.end() && message != value.end() && code->is_string() && message->is_string())
      return {QString::fromStdString(code->get<std::string>()), QString::fromStdString(message->get<std::string>())};
  }
  return {QStringLiteral("internal"), QStringLiteral("The compiler gave no reason.")};
}

CompilerError::CompilerError(Kind kind, CompilerProblem problem)
    : kind_(kind), problem_(std::move(problem)), what_(problem_.message.toStdString()) {}

Compiler& Compiler::background() {
  static Compiler* compiler = new Compiler(QStringLiteral("vesk.compiler"));
  return *compiler;
}

Compiler& Compiler::interactive() {
  static Compiler* compiler = new Compiler(QStringLiteral("vesk.compiler.interactive"));
  return *compiler;
}

Compiler::Compiler(QString label) : label_(std::move(label)) {
  // One thread that never expires: a FIFO of engine calls.
  thread_.setMaxThreadCount(1);
  thread_.setExpiryTimeout(-1);
  thread_.setObjectName(label_);
}

QString Compiler::versionText(std::uint32_t packed) {
  return QStringLiteral("%1.%2.%3").arg(packed >> 16).arg((packed >> 8) & 0xFF).arg(packed & 0xFF);
}

QString Compiler::engineVersion() { return versionText(vesk_engine_version()); }

namespace {

void nameThread(const QString& label) {
  // The system's name only: the pool's QThread object belongs to whichever thread first
  // asked, and naming it touches that thread's state, which is gone once a library closes.
  pthread_setname_np(pthread_self(), label.left(15).toUtf8().constData());
}

}  // namespace

template <class Work>
auto Compiler::submit(Work work) -> Answer<std::invoke_result_t<Work&>> {
  return runOn(thread_, [work = std::move(work), label = label_]() mutable {
    nameThread(label);
    return work();
  });
}

void Compiler::start(std::function<void()> item) {
  thread_.start([item = std::move(item), label = label_] {
    nameThread(label);
    item();
  });
}

Answer<Prepared> Compiler::prepare(QByteArray book, QString name, library::PrepareOptions options,
                                   std::function<void(double)> progress, CancelToken token) {
  auto work = [book = std::move(book), name = std::move(name), options = std::move(options),
               progress = std::move(progress), token = std::move(token)] {
    return prepareSync(book, name, options, progress, token);
  };
  return submit(std::move(work));
}

Answer<std::optional<QByteArray>> Compiler::cover(QByteArray book) {
  auto work = [book = std::move(book)] { return coverSync(book); };
  return submit(std::move(work));
}

Answer<std::optional<QByteArray>> Compiler::coverOfFile(QString path) {
  auto work = [path = std::move(path)] { return coverOfFileSync(path); };
  return submit(std::move(work));
}

Prepared Compiler::prepareSync(const QByteArray& book, const QString& name, const library::PrepareOptions& options,
                               const std::function<void(double)>& progress, const CancelToken& token) {
  ProgressBox box{&progress, &token, std::nullopt};
  Registration registration(&box);
  const QByteArray nameBytes = name.toUtf8();
  const QByteArray optionBytes = options.engineText();
  const int32_t status = vesk_engine_compile(bytes(book), static_cast<size_t>(book.size()), bytes(nameBytes),
                                             static_cast<size_t>(nameBytes.size()), bytes(optionBytes),
                                             static_cast<size_t>(optionBytes.size()));
  switch (status) {
    case VESK_ENGINE_DONE: {
      auto report = library::PreparationReport::fromJson(slot(VESK_ENGINE_SLOT_REPORT));
      if (!report) throw ReportDecodingError();
      return Prepared{slot(VESK_ENGINE_SLOT_PACK), std::move(*report)};
    }
    case VESK_ENGINE_CANCELLED:
      throw Cancelled();
    case VESK_ENGINE_REFUSED:
      throw CompilerError(CompilerError::Kind::refused, CompilerProblem::decode(slot(VESK_ENGINE_SLOT_ERROR)));
    default:
      throw CompilerError(CompilerError::Kind::failed, CompilerProblem::decode(slot(VESK_ENGINE_SLOT_ERROR)));
  }
}

std::optional<QByteArray> Compiler::coverSync(const QByteArray& book) {
  // Found is found: a cover item that is an empty file gives empty data, not nothing.
  if (vesk_engine_cover(bytes(book), static_cast<size_t>(book.size())) != 0) return std::nullopt;
  return slot(VESK_ENGINE_SLOT_PACK);
}

std::optional<QByteArray> Compiler::coverOfFileSync(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  // The book is given to the engine in place, mapped rather than read: the engine reads an
  // archive's directory, container, package and picture, so only those pages come from the disk,
  // and none around them (a disk's read-ahead is often megabytes). A large book on a slow disk
  // is not read whole for its cover.
  void* map = plain ? ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (map == MAP_FAILED) return std::nullopt;
  ::madvise(map, std::size_t(info.st_size), MADV_RANDOM);
  const int32_t found = vesk_engine_cover(static_cast<const std::uint8_t*>(map), std::size_t(info.st_size));
  ::munmap(map, std::size_t(info.st_size));
  if (found != 0) return std::nullopt;
  return slot(VESK_ENGINE_SLOT_PACK);
}

}  // namespace vesk::preparation
