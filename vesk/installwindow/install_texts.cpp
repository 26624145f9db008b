/*
 * Turns the state of an install session into what the install window shows: step rows, footer,
 * page texts and the question before a write. The functions keep nothing between calls, so a
 * caller has to ask again after the session changes. A step's position is the shared index:
 * steps() returns its entries in Step order, and stepRow() compares a position with the current
 * step. The mode picks between install and restore wording, and primaryButton() pairs a title with
 * the action that the window runs when it is pressed.
 */
#include "vesk/installwindow/install_texts.h"

#include "vesk/library/display_texts.h"
#include "vesk/shell/firmware_texts.h"

#include <QLocale>

namespace vesk::installwindow {

using Mode = InstallSession::Mode;
using Step = InstallSession::Step;

namespace {

// Makes a step comparable with a row's position in steps(), so the enumerators have to keep the
// order of those rows. Step::backup, for example, is position 3.
int number(Step step) { return static_cast<int>(step); }

// A missing verdict and a refusal both give false; the variant is looked into once a verdict is
// known to exist.
bool verdictOk(const InstallSession& session) {
  return session.verdict() && std::holds_alternative<firmware::Allowlist::Ok>(*session.verdict());
}

// Works on a copy, so the profile keeps its full name: "Xteink X4 Pro" gives "X4 Pro".
QString nameOf(const std::optional<library::DeviceProfile>& profile) {
  if (!profile) return QStringLiteral("reader");
  return QString(profile->name).remove(QStringLiteral("Xteink "));
}

}  // namespace

QString shortName(const InstallSession& session) { return nameOf(session.profile()); }

QString versionText(const InstallSession& session) {
  const auto image = session.image();
  return image ? shell::displayVersion(QString::fromStdString(image->version)) : QString();
}

QString windowTitle(Mode mode) {
  return mode == Mode::restore ? QStringLiteral("Put Back a Reader’s Firmware") : QStringLiteral("Install vesk");
}

QString columnTitle(Mode mode) {
  return mode == Mode::restore ? QStringLiteral("Recovery") : QStringLiteral("Install vesk");
}

// Restore mode returns an empty pair at position 3 instead of a shorter list. Dropping it would
// move the write and first start texts to positions 3 and 4, out of line with their Step values.
std::vector<StepText> steps(const InstallSession& session) {
  if (session.mode() == Mode::restore) {
    const auto& from = session.restoreFrom();
    // The capture time becomes local time before its date is taken, so a backup made near midnight
    // shows the user's own day. Without a chosen backup the subtitle is empty.
    const QString captured =
        from ? QLocale().toString(from->capturedAt.toLocalTime().date(), QLocale::ShortFormat) : QString();
    return {{QStringLiteral("Choose the Backup"), captured},
            {QStringLiteral("Start in Setup Mode"), QStringLiteral("Plugged in and awake")},
            {QStringLiteral("Identify It"), QStringLiteral("The same reader as the backup")},
            {},
            {QStringLiteral("Put It Back"), QStringLiteral("Written and read back")},
            {QStringLiteral("First Start"), QStringLiteral("Its own firmware")}};
  }
  return {{QStringLiteral("Choose the Model"), shortName(session)},
          {QStringLiteral("Start in Setup Mode"), QStringLiteral("Plugged in and awake")},
          {QStringLiteral("Identify It"), QStringLiteral("Nothing is written")},
          {QStringLiteral("Back Up Its Firmware"), QStringLiteral("Optional")},
          {QStringLiteral("Write vesk"), QStringLiteral("Signature checked")},
          {QStringLiteral("First Start"), QStringLiteral("Health check")}};
}

// An empty title hides the row, but the number still comes from the position, so restore mode
// counts 1, 2, 3, 5, 6.
StepRow stepRow(Mode mode, bool backUpFirst, const StepText& text, int position, int current) {
  StepRow row;
  row.shown = !text.title.isEmpty();
  row.number = QString::number(position + 1);
  row.bold = position == current;
  row.secondary = position > current;
  // Tested before the position checks, so an install without a backup shows this row as skipped
  // both before and after its turn. While the backup step is the current one, it is marked as
  // current whatever the choice was.
  const bool skipped = mode == Mode::install && !backUpFirst && position == number(Step::backup) &&
                       current != number(Step::backup);
  if (skipped) row.mark = StepMark::skipped;
  else if (position < current) row.mark = StepMark::done;
  else if (position == current) row.mark = StepMark::current;
  else row.mark = StepMark::later;
  return row;
}

// The key to hold is named after a problem has come up, and only for a model that has such a key.
// Until then, being plugged in and awake is the whole instruction.
QString setupHint(const InstallSession& session) {
  const auto setup = session.targetProfile();
  if (session.problem() && setup && setup->setupKey)
    return QStringLiteral("Hold %1 while plugging in").arg(*setup->setupKey);
  return QStringLiteral("Plugged in and awake");
}

Illustration illustration(const InstallSession& session) {
  Illustration result;
  const auto setup = session.targetProfile();
  // The key lights up under the same need for a problem and a known target as the hint in
  // setupHint(), so drawing and caption change together.
  if (session.step() == Step::setupMode && session.problem() && setup) result.highlight = setup->setupKeyPosition;
  if (session.step() == Step::setupMode) {
    result.label = setupHint(session);
  } else if (session.step() == Step::firstStart && session.healthy()) {
    result.label = QStringLiteral("Running vesk ") + versionText(session);
  } else {
    // The caption uses the full model name here, not the one shortened by nameOf().
    const auto profile = session.profile();
    result.label = profile ? profile->name : QStringLiteral("reader");
  }
  return result;
}

// During a write without a problem there is a notice instead of a button. The window's Escape key
// also follows this result and acts on cancel alone, so neither way out is offered in the middle
// of a write.
Leading leading(const InstallSession& session) {
  switch (session.step()) {
    case Step::write:
      return session.problem() ? Leading::close : Leading::writingNotice;
    case Step::firstStart:
      return session.problem() ? Leading::close : Leading::nothing;
    default:
      return Leading::cancel;
  }
}

// A refusal is a verdict too, so Go Back disappears from the identify step as soon as the check
// has answered either way.
bool showsGoBack(const InstallSession& session) {
  return session.step() == Step::setupMode || (session.step() == Step::identify && !session.verdict());
}

// Steps that move on by themselves get a disabled "Continue" with no action. The tests within a
// step run in order, and the first match wins.
PrimaryButton primaryButton(const InstallSession& session) {
  const QString next = QStringLiteral("Continue");
  const bool restore = session.mode() == Mode::restore;
  switch (session.step()) {
    case Step::model:
      if (restore) return {next, Primary::lookForReader, session.restoreFrom().has_value()};
      // An install needs both a model id that the profiles know and a carried image; a restore
      // needs a chosen backup.
      return {next, Primary::lookForReader,
              library::DeviceProfile::profile(session.chosenModel()) != nullptr && session.image().has_value()};
    case Step::setupMode:
      return {next, Primary::none, false};
    case Step::identify:
      // Stands before the other cases of this step, so neither the confirmation nor the backup is
      // offered for a refused reader.
      if (!verdictOk(session)) return {next, Primary::none, false};
      if (restore) return {QStringLiteral("Put It Back…"), Primary::confirm, true};
      if (!session.backUpFirst()) return {QStringLiteral("Write vesk…"), Primary::confirm, true};
      return {QStringLiteral("Back Up the Firmware"), Primary::backUp, true};
    case Step::backup:
      // The backup step passes through three states: nothing saved yet, saved but unchecked, and
      // verified. The write is offered in the last one.
      if (!session.backup()) return {next, Primary::none, false};
      if (!session.verified()) return {QStringLiteral("Check the Saved File"), Primary::checkSavedFile, true};
      return {QStringLiteral("Write vesk…"), Primary::confirm, true};
    case Step::write:
      return {next, Primary::none, false};
    case Step::firstStart:
      // Comes before the health test, since a restored reader runs its own firmware and ends with
      // "Done" whatever healthy() says.
      if (restore) return {QStringLiteral("Done"), Primary::done, true};
      if (!session.healthy()) return {QStringLiteral("It’s Plugged In Again"), Primary::waitAgain, true};
      if (session.name().isEmpty()) return {QStringLiteral("Open the Reader"), Primary::finish, true};
      return {QStringLiteral("Open ") + session.name(), Primary::finish, true};
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler point out a step added later.
  return {next, Primary::none, false};
}

Confirmation confirmation(const InstallSession& session) {
  if (session.mode() == Mode::restore)
    return {QStringLiteral("Put back the firmware from this backup?"),
            QStringLiteral("Everything in the reader’s internal memory is replaced by the backup. Keep it "
                           "plugged in until it restarts."),
            QStringLiteral("Put It Back")};
  // Both values go into one arg() call, so a percent sign followed by a digit inside the version
  // isn't taken for a placeholder.
  const QString title = QStringLiteral("Write vesk %1 to this %2?").arg(versionText(session), shortName(session));
  // The text speaks of a backup only when the saved file has been verified; a backup that was
  // skipped gets the wording about the firmware's own installer.
  const QString message =
      session.verified()
          ? QStringLiteral("Its current firmware is safely backed up. Keep the reader plugged in until it "
                           "restarts, about two minutes.")
          : QStringLiteral("Its current firmware is replaced. To go back to it later, use that firmware’s own "
                           "installer. Keep the reader plugged in until it restarts, about two minutes.");
  return {title, message, QStringLiteral("Write vesk")};
}

QString cardDetail(const library::DeviceProfile& profile) {
  QStringList parts;
  // The size is derived from the pixel density: 217 gives 4.3″, 300 gives 3.7″, and 241 itself
  // already counts as 3.7″.
  parts << (profile.ppi < 241 ? QStringLiteral("4.3″") : QStringLiteral("3.7″"));
  parts << (profile.touch ? QStringLiteral("touch") : QStringLiteral("keys"));
  if (profile.frontlight) parts << QStringLiteral("light");
  parts << (profile.usbPath == QLatin1String("pogo") ? QStringLiteral("pogo adapter") : QStringLiteral("USB-C"));
  return parts.join(QStringLiteral(" · "));
}

// The setup page names the reader to be started: in a restore, the backup's model.
QString setupTitle(const InstallSession& session) {
  return QStringLiteral("Start the %1 in setup mode").arg(nameOf(session.targetProfile()));
}

// The rows are shown as rich text, so the model name is escaped. Without a profile the cable
// wording is used, because the pogo test needs one.
std::vector<QString> setupInstructions(const InstallSession& session) {
  const auto profile = session.targetProfile();
  QString first = profile && profile->usbPath == QLatin1String("pogo")
                      ? QStringLiteral("Clip the pogo adapter to the contacts on the back of the %1.")
                            .arg(nameOf(profile).toHtmlEscaped())
                      : QStringLiteral("Have a USB-C cable that carries data ready, not only charge.");
  // Linux asks nobody about a new serial device, so there is no third row.
  return {first, QStringLiteral("Plug the cable into this computer, and <b>wake the reader</b> with Power if "
                                "it’s asleep. vesk starts its setup mode itself.")};
}

QString notDetectedHelp(const InstallSession& session) {
  QString text = QStringLiteral(
      "Wake it with Power, and unplug any other reader: with more than one, vesk restarts none. ");
  // The sentence about holding a key is left out for a model without a setup key, or when no model
  // is known.
  const auto setup = session.targetProfile();
  if (setup && setup->setupKey)
    text += QStringLiteral("Still not found? Unplug it, hold %1, and plug it in again while holding it. ")
                .arg(*setup->setupKey);
  return text + QStringLiteral("Try a different cable too: many charge-only cables carry no data. Quit other "
                               "apps that use serial ports.");
}

QString restoreRowTitle(const FirmwareBackupRecord& record) {
  // The chip stands in when no model was guessed, so the title doesn't start with the separator.
  return (record.modelGuess.isEmpty() ? record.chip : record.modelGuess) + QStringLiteral(" · ") + record.mac;
}

QString restoreRowDetail(const FirmwareBackupRecord& record) {
  // Shifting by 20 divides by 1,048,576 and drops the remainder: 16,777,216 gives 16.
  return QStringLiteral("Taken %1 · %2 MB · %3")
      .arg(library::dateTimeText(record.capturedAt, library::Calendar::current()),
           QString::number(record.flashSize >> 20), record.provenance);
}

}  // namespace vesk::installwindow
