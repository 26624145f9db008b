#include "vesk/library/reader_presence.h"

namespace vesk::library {

const QString ReaderPresence::heldBackNote = QStringLiteral("held back until its vesk is updated");

QString ReaderPresence::label() const {
  QString text;
  switch (status) {
    case CopyStatus::on: text = "On " + reader; break;
    case CopyStatus::queued: text = "Going on " + reader; break;
    case CopyStatus::update: text = "Updating on " + reader; break;
    case CopyStatus::preparing: text = "Preparing for " + reader; break;
    case CopyStatus::library: text = QStringLiteral("Library only"); break;
    case CopyStatus::attention:
      text = note == heldBackNote ? "Waits for vesk on " + reader + " to be updated" : "Doesn\u2019t fit on " + reader;
      break;
    case CopyStatus::kept: text = "Kept on " + reader; break;
    case CopyStatus::remove: text = "Coming off " + reader; break;
  }
  if (status != CopyStatus::attention && note) text += QStringLiteral(" \u00B7 ") + *note;
  if (seen) text += QStringLiteral(" \u00B7 seen ") + *seen;
  return text;
}

QString ReaderPresence::shortLabel() const {
  switch (status) {
    case CopyStatus::on: return "On " + reader;
    case CopyStatus::queued: return "Going on " + reader;
    case CopyStatus::update: return "Update for " + reader;
    case CopyStatus::preparing: return "Preparing " + note.value_or(QString());
    case CopyStatus::library: return QStringLiteral("Library only");
    case CopyStatus::attention:
      return note == heldBackNote ? "Update vesk on " + reader : "Doesn\u2019t fit on " + reader;
    case CopyStatus::kept: return "Kept on " + reader;
    case CopyStatus::remove: return "Coming off " + reader;
  }
  return {};
}

std::optional<double> ReaderPresence::preparingFraction() const {
  if (status != CopyStatus::preparing || !note || !note->endsWith(QLatin1Char('%'))) return std::nullopt;
  bool ok = false;
  const double percent = note->chopped(1).toDouble(&ok);
  if (!ok) return std::nullopt;
  return percent / 100;
}

}  // namespace vesk::library
