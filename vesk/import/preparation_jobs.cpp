#include "vesk/import/preparation_jobs.h"

#include "vesk/database/book_record.h"
#include "vesk/database/job_record.h"
#include "vesk/library/preparation_key.h"

#include <nlohmann/json.hpp>

#include <QUuid>

namespace vesk::import {

JobRowPreparation::JobRowPreparation(AppDatabase database, std::function<QDateTime()> now,
                                     library::EngineIdentity engine)
    : database_(std::move(database)), now_(std::move(now)), engine_(std::move(engine)) {}

std::optional<QString> JobRowPreparation::queue(const QString& book, const library::PrepareOptions& options,
                                                const QString& title) {
  const QString key = library::preparationKey(options, engine_.fontSet, engine_.build);
  const QDateTime now = now_();
  return database_.writer->write(
      [&](DatabaseConnection& c) { return enqueue(book, key, options, title, now, c); });
}

void JobRowPreparation::wait(const std::vector<QString>&) {}

std::optional<QString> JobRowPreparation::enqueue(const QString& bookId, const QString& key,
                                                  const library::PrepareOptions& options, const QString& title,
                                                  const QDateTime& now, DatabaseConnection& c) {
  const auto book = c.fetchByKey<BookRecord>(bookId);
  if (!book) return std::nullopt;
  const QString& source = book->currentSource;
  if (c.fetchValue<qint64>("SELECT COUNT(*) FROM edition WHERE source_sha256 = ? AND preparation_key = ?", source,
                           key)
          .value_or(0) > 0)
    return std::nullopt;
  const QString dedupe = QStringLiteral("prepare:") + source + QLatin1Char(':') + key;
  if (const auto active = c.fetchValue<QString>(
          "SELECT id FROM job WHERE dedupe_key = ? AND state IN ('queued', 'running') LIMIT 1", dedupe))
    return active;
  const QByteArray optionsJson = options.toJson();
  nlohmann::ordered_json params;
  params["source"] = source.toStdString();
  params["options"] = nlohmann::ordered_json::parse(optionsJson.begin(), optionsJson.end());

  JobRecord job;
  job.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  job.kind = JobRecord::Kind::prepare;
  job.state = JobRecord::State::queued;
  job.bookId = bookId;
  job.dedupeKey = dedupe;
  job.params = QString::fromStdString(params.dump());
  job.title = title;
  job.createdAt = now;
  job.updatedAt = now;
  c.insert(job);
  return job.id;
}

}  // namespace vesk::import
