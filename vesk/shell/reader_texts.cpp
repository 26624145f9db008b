/*
 * Turns sync state and appearance settings into the translated sentences shown for a reader. The
 * step list supplies the fallback text for a step's status, while the status line and the
 * appearance summary are worked out from their arguments at each call.
 */
#include "vesk/shell/reader_texts.h"

#include <QCoreApplication>

#include "vesk/library/appearance_settings.h"
#include "vesk/library/device_profile.h"
#include "vesk/library/library_snapshot.h"
#include "vesk/library/prepare_options.h"

namespace vesk::shell {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("ReaderTexts", text); }

}  // namespace

// The texts are translated once, at the first call, and kept. A translator installed later doesn't
// change them.
const std::array<SyncStepText, 5>& syncSteps() {
  static const std::array<SyncStepText, 5> steps = {{
      {tr("Save reading places and passages"), tr("Kept on this computer first, before anything on the reader changes.")},
      {tr("Copy books to the card"), tr("Copied aside; the current library is untouched.")},
      {tr("Check the copies"), tr("Each copy’s size and structure are checked on the reader.")},
      {tr("Switch to the new library"), tr("One step: the reader has the old library or the new one, never a mix.")},
      {tr("Read back the result"), tr("Refresh what’s on the reader and free space.")},
  }};
  return steps;
}

// Steps count from 1 to 5 and the array from 0; a step outside that range makes at() throw
// std::out_of_range.
QString syncStatusText(int step, const ReaderHubInterface::Sync& sync) {
  // Both values go into one arg() call, so a title that itself contains "%2" isn't filled in a
  // second time.
  if (step == 2 && sync.stage == 2 && !sync.title.isEmpty())
    return tr("Sending “%1” · %2%").arg(sync.title, QString::number(sync.percent));
  return syncSteps().at(std::size_t(step - 1)).detail;
}

QString readerStatusLine(const ReaderHubInterface::Sync& sync, const std::optional<library::Reader>& reader,
                         bool connected) {
  using library::SyncPhase;
  // The sync phase comes before the reader, so a running or unresolved sync has a line even
  // without a reader record.
  if (sync.phase == SyncPhase::unknown) return tr("Checking what completed");
  if (sync.phase == SyncPhase::syncing)
    return sync.stage == 2 ? tr("Syncing · %1%").arg(sync.percent) : tr("Syncing…");
  if (!reader) return {};
  if (connected) {
    // Books that didn't fit or problems in the last sync rule out "Up to date"; the line then
    // gives the model and "connected". Waiting books don't.
    if (sync.phase == SyncPhase::done && sync.notFitting.empty() && sync.problems.empty()) return tr("Up to date");
    return tr("%1 · connected").arg(reader->model);
  }
  return tr("%1 · seen %2").arg(reader->model, reader->lastSeen);
}

AppearanceSummary appearanceSummary(const library::LibrarySnapshot& snapshot, const ReaderRecord* reader,
                                    const library::DeviceProfile* profile) {
  // Without a profile there are no steps to measure, so fixed words stand in.
  if (!profile) return {tr("Medium"), tr("Medium"), tr("Page of the chapter")};
  const library::PartialAppearance resolved = snapshot.resolvedAppearance(QString(), reader, *profile);
  const library::PrepareOptions options = library::PrepareOptions::forProfile(*profile, resolved);
  const library::AppearanceSettings settings = library::AppearanceSettings::fromOptions(options, *profile);

  AppearanceSummary summary;
  const auto step = std::size_t(std::clamp<std::int64_t>(settings.size, 0, std::int64_t(profile->xHeightMM.size()) - 1));
  const double mm = profile->xHeightMM.empty() ? 0.0 : profile->xHeightMM[step];
  // One decimal place: 1.84 reads "1.8 mm x-height", and the medium step puts "Medium · " in front
  // of it.
  summary.size = tr("%1 mm x-height").arg(QString::number(mm, 'f', 1));
  if (settings.size == profile->mediumStep) summary.size = tr("Medium · %1").arg(summary.size);
  QString margins = library::PrepareOptions::rawText(settings.margins);
  // The check matters because an empty string has no first character to write to.
  if (!margins.isEmpty()) margins[0] = margins[0].toUpper();
  summary.margins = margins;
  switch (settings.footer) {
    case library::PrepareOptions::Footer::page: summary.footer = tr("Page of the chapter"); break;
    case library::PrepareOptions::Footer::hairline: summary.footer = tr("Progress hairline"); break;
    case library::PrepareOptions::Footer::none: summary.footer = tr("Nothing"); break;
  }
  return summary;
}

}  // namespace vesk::shell
