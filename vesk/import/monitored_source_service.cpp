#include "vesk/import/monitored_source_service.h"

#include "vesk/import/folder_monitor.h"

#include <QTimeZone>

#include <stdexcept>

namespace vesk::import {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void notBuilt(const char* what) { throw std::logic_error(std::string(what) + " is not built yet"); }

}  // namespace

MonitoredSourceService::MonitoredSourceService(AppDatabase database, library::ObjectStore objects,
                                               PreparationJobs& preparation, std::function<QDateTime()> now)
    : database_(std::move(database)), objects_(std::move(objects)), preparation_(preparation), now_(std::move(now)) {}

std::variant<MonitoredSourceService::Capture, MonitoredSourceService::CaptureProblem> MonitoredSourceService::capture(
    const fs::path& file, const fs::path& folder) {
  auto read = import::capture(file, {.folder = folder});
  if (auto* problem = std::get_if<CaptureProblem>(&read)) return *problem;
  auto& bytes = std::get<import::Capture>(read);
  Capture result;
  result.data = std::move(bytes.data);
  result.sha256 = QString::fromStdString(bytes.sha256);
  result.size = bytes.size;
  result.modifiedAt = QDateTime::fromMSecsSinceEpoch(bytes.modifiedNs / 1'000'000, QTimeZone::utc());
  result.resourceID = FolderMonitor::resourceID(bytes.device, bytes.inode);
  return result;
}

QCoro::Task<MonitoredSourceService::Outcome> MonitoredSourceService::process(Capture, QString) {
  notBuilt("process");
  co_return Outcome::ignored();
}

QCoro::Task<MonitoredSourceService::Outcome> MonitoredSourceService::attach(MonitoredFileRecord, BookRecord, Capture) {
  notBuilt("attach");
  co_return Outcome::ignored();
}

void MonitoredSourceService::recordCandidate(DatabaseConnection&, const MonitoredFileRecord&, const Capture&,
                                             const QString&, const QString&, const QDateTime&, const QString&,
                                             const QString&, const QString&, const BookRecord&) const {
  notBuilt("recordCandidate");
}

void MonitoredSourceService::supersedeCandidates(const QString& fileID, DatabaseConnection& c) const {
  c.execute("UPDATE monitored_candidate SET state = 'superseded', updated_at = ? WHERE file_id = ? AND state = 'preparing'",
            now_(), fileID);
}

QCoro::Task<std::vector<QString>> MonitoredSourceService::recoverCandidates() {
  notBuilt("recoverCandidates");
  co_return {};
}

QCoro::Task<bool> MonitoredSourceService::settle(QString) {
  notBuilt("settle");
  co_return false;
}

QCoro::Task<library::PrepareOptions> MonitoredSourceService::preparationOptions() {
  notBuilt("preparationOptions");
  co_return {};
}

QCoro::Task<> MonitoredSourceService::fail(QString, QString) {
  notBuilt("fail");
  co_return;
}

QCoro::Task<bool> MonitoredSourceService::publish(QString, EditionRecord) {
  notBuilt("publish");
  co_return false;
}

bool MonitoredSourceService::closeCandidate(const QString&, const std::optional<QString>&, const QDateTime&,
                                            DatabaseConnection&) {
  notBuilt("closeCandidate");
}

MonitoredSourceService::JobOutcome MonitoredSourceService::jobOutcome(const MonitoredCandidateRecord&, const QString&,
                                                                      const std::optional<QString>&,
                                                                      DatabaseConnection&) {
  notBuilt("jobOutcome");
}

library::PrepareOptions MonitoredSourceService::preparationOptions(const std::optional<QString>&) {
  notBuilt("preparationOptions");
}

QCoro::Task<> MonitoredSourceService::saveFile(MonitoredFileRecord) { co_return; }

}  // namespace vesk::import
