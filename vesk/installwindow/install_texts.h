#pragma once

#include "vesk/firmware/install_session.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk::installwindow {

using firmware::InstallSession;

// What the window shows, as plain functions of the session's values.

// The model's name without "Xteink ", or "reader" without a model.
QString shortName(const InstallSession& session);
// The carried image's version before its build suffix, or empty without an image.
QString versionText(const InstallSession& session);
QString windowTitle(InstallSession::Mode mode);
QString columnTitle(InstallSession::Mode mode);

struct StepText {
  QString title;
  QString subtitle;
};
// Six pairs, one per step in order; restore mode's backup pair is empty.
std::vector<StepText> steps(const InstallSession& session);

enum class StepMark { skipped, done, current, later };
struct StepRow {
  bool shown = false;
  StepMark mark = StepMark::later;
  QString number;  // shown inside the mark unless done or skipped
  bool bold = false;
  bool secondary = false;
};
StepRow stepRow(InstallSession::Mode mode, bool backUpFirst, const StepText& text, int position,
                int current);

QString setupHint(const InstallSession& session);
struct Illustration {
  std::optional<QString> highlight;  // the setup key's position
  QString label;
};
Illustration illustration(const InstallSession& session);

// The footer.
enum class Leading { cancel, writingNotice, close, nothing };
Leading leading(const InstallSession& session);
bool showsGoBack(const InstallSession& session);
enum class Primary { none, lookForReader, confirm, backUp, checkSavedFile, done, finish, waitAgain };
struct PrimaryButton {
  QString title;
  Primary action = Primary::none;
  bool enabled = false;
};
PrimaryButton primaryButton(const InstallSession& session);

struct Confirmation {
  QString title;
  QString message;
  QString confirmTitle;
};
Confirmation confirmation(const InstallSession& session);

// "4.3″ · keys · USB-C".
QString cardDetail(const library::DeviceProfile& profile);
QString setupTitle(const InstallSession& session);
// The setup page's numbered rows, rich text with the data escaped.
std::vector<QString> setupInstructions(const InstallSession& session);
QString notDetectedHelp(const InstallSession& session);

// A stored backup's row in the restore list.
QString restoreRowTitle(const FirmwareBackupRecord& record);
QString restoreRowDetail(const FirmwareBackupRecord& record);

}  // namespace vesk::installwindow
