/*
 * Builds the sentences that tell how a sync ended, how fast it sent data and where the reader's
 * time went. Each function works from its arguments alone, so no hub state is touched and no order
 * of calls matters. Where endLine, speedText or timingLines has nothing to report, it returns an
 * empty string, nullopt or an empty vector.
 */
#include "vesk/hub/reader_hub.h"

#include "vesk/library/display_texts.h"

#include <QStringList>

#include <cmath>

namespace vesk::hub {

QString ReaderHub::endLine(const Sync& sync) {
  switch (sync.phase) {
    case library::SyncPhase::syncing: return {};
    case library::SyncPhase::done: {
      // Problems win over the summary: with both present only the problems are shown. They are
      // joined by plain spaces, so each must bring its own full stop.
      if (!sync.problems.empty()) {
        QStringList problems;
        for (const QString& p : sync.problems) problems << p;
        return QStringLiteral("Nothing could change: ") + problems.join(QLatin1Char(' '));
      }
      if (sync.summary.isEmpty()) return QStringLiteral("Up to date.");
      return QStringLiteral("Up to date: ") + sync.summary + QLatin1Char('.');
    }
    case library::SyncPhase::canceled:
      return sync.switched ? QStringLiteral("Stopped. The reader has its new library; the rest waits for the next sync.")
                           : QStringLiteral("Stopped. The reader keeps the library it had.");
    case library::SyncPhase::idle:
    case library::SyncPhase::unknown: return sync.message.value_or(QString());
  }
  return {};
}

std::optional<QString> ReaderHub::speedText(const sync::ReaderSyncRunner::Outcome& outcome) {
  // The negated comparison turns away a NaN duration as well as zero and negative ones, before the
  // division below.
  if (outcome.sent == 0 || !(outcome.seconds > 0)) return std::nullopt;
  const auto rate = static_cast<std::uint64_t>(double(outcome.sent) / 1024.0 / outcome.seconds);
  return library::byteCountText(std::int64_t(outcome.sent)) + QStringLiteral(" in ") +
         QString::asprintf("%.1f", outcome.seconds) + QStringLiteral(" s, ") + QString::number(rate) +
         QStringLiteral(" KB/s.");
}

std::vector<QString> ReaderHub::timingLines(const std::optional<links::SessionTiming>& timing) {
  if (!timing || timing->aside == 0) return {};
  const links::SessionTiming& t = *timing;
  // Widening the first term makes the whole sum 64-bit, so large 32-bit parts can't wrap it.
  const std::uint64_t accounted = std::uint64_t(t.receive) + t.write + t.sync + t.begin + t.verify + t.commit + t.screen;
  auto duration = [](std::uint64_t ms) { return QString::asprintf("%.1f s", double(ms) / 1000.0); };
  auto share = [&](std::uint64_t ms) {
    return QString::number(std::llround(double(ms) * 100.0 / double(t.aside))) + QLatin1Char('%');
  };
  auto part = [&](const char* label, std::uint64_t ms) {
    return QString::fromUtf8(label) + duration(ms) + QStringLiteral(" · ") + share(ms);
  };
  const std::uint64_t checking = std::uint64_t(t.verify) + t.commit;
  // The parts may add up to more than the whole; the unsigned subtraction would then wrap to a
  // huge number, so the rest stops at 0.
  const std::uint64_t rest = accounted > t.aside ? 0 : t.aside - accounted;
  return {
      QStringLiteral("The reader stood aside ") + duration(t.aside) + QStringLiteral(" for ") +
          library::countText(t.books, QStringLiteral("book"), QStringLiteral("books")) + QStringLiteral(", ") +
          library::countText(t.chunks, QStringLiteral("chunk"), QStringLiteral("chunks")) + QStringLiteral(":"),
      part("waiting on the USB ", t.receive),
      part("writing to the card ", t.write),
      part("syncing the card ", t.sync),
      part("the screen refreshing ", t.screen),
      part("starting each book ", t.begin),
      part("verifying and switching ", checking),
      QStringLiteral("the rest ") + duration(rest) +
          QStringLiteral(" (waiting for this computer; the reader’s own loop)"),
  };
}

QString ReaderHub::withReason(const QString& start, const QString& description, const QString& end) {
  // Trimming comes first, since trailing spaces would hide the dots from the loop: "It is full.. "
  // becomes "It is full", and `end` supplies the closing punctuation.
  QString reason = description.trimmed();
  while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  return start + reason + end;
}

}  // namespace vesk::hub
