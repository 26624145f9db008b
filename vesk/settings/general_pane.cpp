/*
 * Builds a settings form in one pass through the constructor: the library's location, the update
 * switch with the versions in use, then the privacy statements. Paths and versions are read once,
 * while the form is built, and turned into text by the small functions above the constructor. The
 * switches start from stored values and write each later change straight back. The sidebar switch
 * also listens to the shared preferences, so a change made elsewhere reaches it.
 */
#include "vesk/settings/general_pane.h"

#include "vesk/firmware/data_folder.h"
#include "vesk/firmware/firmware_bundle.h"
#include "vesk/platform/updates.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/firmware_texts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/preferences.h"
#include "vesk/window/sidebar_texts.h"
#include "vesk/window/symbol_label.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::settings {

QString carriedFirmwareText(const std::optional<std::string>& version) {
  // The shipped manifest names no version: nothing is carried.
  if (!version || version->empty()) return QStringLiteral("None in this build");
  return shell::displayVersion(QString::fromStdString(*version));
}

std::optional<std::string> carriedFirmwareVersion(const std::filesystem::path& folder) {
  const auto bundle = firmware::FirmwareBundle::load(folder, firmware::FirmwareBundle::builtInKey());
  // A bundle that doesn't load gives nullopt, which carriedFirmwareText words the same way as an
  // empty version, so the row has text in either case.
  if (!bundle) return std::nullopt;
  return bundle->manifest().version;
}

QString libraryPathText(const QString& root, const QString& home) { return window::homeAbbreviated(root, home); }

namespace {

// The whole sentence is also the row's accessible name, so the icon needs no description of its
// own. The text takes all the width left over.
QWidget* iconLine(const QString& symbol, const QString& text) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(new window::SymbolLabel(symbol, 14), 0, Qt::AlignVCenter);
  line->addWidget(new ToneLabel(text), 1);
  row->setAccessibleName(text);
  return row;
}

}  // namespace

GeneralPane::GeneralPane(const SettingsContext& context, QWidget* parent) : FormPane(470, parent), context_(context) {
  shell::AppModel& model = *context.model;
  const auto& environment = model.environment();
  // With no environment open the row still shows a path, the default location; the button below
  // then does nothing.
  const QString root = environment ? environment->location().root : library::LibraryLocation::defaultLocation().root;

  auto* first = addSection({}, QStringLiteral("Books are prepared on this computer. Local reading and USB transfers need no account."));
  auto* where = new QWidget;
  auto* stack = new QVBoxLayout(where);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  path_ = new PathLabel(libraryPathText(root, QDir::homePath()));
  path_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  path_->setMinimumWidth(360);
  showInFiles_ = smallButton(QStringLiteral("Show in Files"));
  stack->addWidget(path_, 0, Qt::AlignRight);
  stack->addWidget(showInFiles_, 0, Qt::AlignRight);
  first->addRow(labelledRow(QStringLiteral("Library"), where));
  // The pointer turns null if the model is destroyed, and the environment is asked for at the
  // click, since either may be gone by then.
  QPointer<shell::AppModel> guarded(&model);
  connect(showInFiles_, &QPushButton::clicked, this, [guarded] {
    if (guarded && guarded->environment()) revealInFiles(*guarded, guarded->environment()->location().root);
  });

  status_ = new ToggleSwitch;
  // Set before the toggled signal is connected, so showing the stored value doesn't write it back.
  status_->setChecked(window::Preferences::shared().sidebarStatus());
  first->addRow(switchRow(QStringLiteral("Show backup status in the sidebar"), status_));
  connect(status_, &ToggleSwitch::toggled, this, [](bool on) { window::Preferences::shared().setSidebarStatus(on); });
  connect(&window::Preferences::shared(), &window::Preferences::sidebarStatusChanged, status_, [this](bool on) {
    // Switching on here stores true; if that is announced back, the switch is already on and the
    // comparison ends the round trip.
    if (status_->isChecked() != on) status_->setChecked(on);
  });

  auto* updatesSection = addSection(QStringLiteral("Updates"));
  Updates* updates = context.updates;
  // True only when updates isn't null, so the branches that depend on it may use the pointer
  // unchecked.
  const bool controller = updates && updates->controller();
  updates_ = new ToggleSwitch;
  updates_->setChecked(controller && updates->automaticChecks());
  updates_->setEnabled(controller);
  updatesSection->addRow(switchRow(QStringLiteral("Check for updates to vesk and reader firmware"), updates_));
  connect(updates_, &ToggleSwitch::toggled, this, [updates](bool on) {
    if (updates) updates->setAutomaticChecks(on);
  });
  if (controller) {
    // Without a controller this button is never made and checkNow() returns null.
    checkNow_ = smallButton(QStringLiteral("Check Now"));
    connect(checkNow_, &QPushButton::clicked, this, [updates] { updates->checkForUpdates(); });
    updatesSection->addRow(buttonRow({checkNow_}));
  } else {
    auto* note = new ToneLabel(QStringLiteral("This build of vesk doesn’t check for updates."), Tone::secondary,
                               window::TextStyle::callout);
    updatesSection->addRow(note);
  }
  QWidget* versionRow = labelledRow(QStringLiteral("vesk"), QCoreApplication::applicationVersion());
  // The value label is taken as the last QLabel in the row, so this depends on labelledRow putting
  // it after the caption; versionText() reads it.
  version_ = versionRow->findChildren<QLabel*>().back();
  updatesSection->addRow(versionRow);
  // A folder given in the context wins over the one under the data folder.
  const std::filesystem::path folder =
      context.firmwareFolder.empty() ? firmware::dataFolder() / "Firmware" : context.firmwareFolder;
  QWidget* firmwareRow =
      labelledRow(QStringLiteral("Reader firmware it carries"), carriedFirmwareText(carriedFirmwareVersion(folder)));
  firmware_ = firmwareRow->findChildren<QLabel*>().back();
  updatesSection->addRow(firmwareRow);

  auto* privacy = addSection(QStringLiteral("Privacy"));
  privacy->addRow(iconLine(QStringLiteral("hand.raised"),
                           QStringLiteral("No telemetry. vesk sends nothing about you or your books.")));
  privacy->addRow(iconLine(QStringLiteral("network"),
                           QStringLiteral("It goes online only to check for updates, when that is on.")));
  finish();
}

}  // namespace vesk::settings
