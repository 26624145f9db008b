#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace vesk::shell {

// A firmware text without its build suffix: the first non-empty piece before a "+".
QString displayVersion(const QString& firmware);

// The reader inspector's firmware row. `carried` is the version of the image the application
// carries for the reader's model, none when it carries none.
QString firmwareSummary(const QString& firmware, const std::optional<QString>& carried, bool prototype);

// Whether the carried image would change the reader's firmware: any other text, newer or older.
bool firmwareUpdateOffered(const QString& firmware, const std::optional<QString>& carried);

// The kept full-flash backup of a reader, by the date it was taken.
QString firmwareBackupSummary(bool prototype, const std::optional<QDateTime>& capturedAt);

}  // namespace vesk::shell
