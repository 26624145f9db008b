/*
 * Builds the firmware and backup lines shown for a reader. Versions are shortened for display
 * only; whether two differ is decided on the full texts, build suffix included.
 */
#include "vesk/shell/firmware_texts.h"

#include <QCoreApplication>
#include <QLocale>

namespace vesk::shell {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("FirmwareTexts", text); }

}  // namespace

QString displayVersion(const QString& firmware) {
  for (const QString& piece : firmware.split(QLatin1Char('+')))
    if (!piece.isEmpty()) return piece;
  // Reached when there is no piece to show: "" stays empty and "++" comes back whole.
  return firmware;
}

QString firmwareSummary(const QString& firmware, const std::optional<QString>& carried, bool prototype) {
  const QString shown = displayVersion(firmware);
  if (carried) {
    if (prototype || *carried == firmware) return tr("%1 · up to date").arg(shown);
    // Both sides are shortened, so 1.2.0+dev.7 with 1.2.0 carried reads "1.2.0 · 1.2.0 available".
    return tr("%1 · %2 available").arg(shown, displayVersion(*carried));
  }
  return shown.isEmpty() ? tr("Unknown") : shown;
}

bool firmwareUpdateOffered(const QString& firmware, const std::optional<QString>& carried) {
  return carried && *carried != firmware;
}

QString firmwareBackupSummary(bool prototype, const std::optional<QDateTime>& capturedAt) {
  if (prototype) return tr("Kept on this computer and in your last backup · 12 Sep");
  // The date is the local one, so a capture near midnight UTC may show the neighbouring day.
  if (capturedAt)
    return tr("Kept on this computer · %1").arg(QLocale().toString(capturedAt->toLocalTime().date(), QStringLiteral("d MMM")));
  return tr("No backup here: it was installed without one, or elsewhere.");
}

}  // namespace vesk::shell
