/*
 * Builds the inspector column for one reader and keeps it current. The constructor lays the
 * widgets out once; after that, refresh rereads the model and changes only texts, colours,
 * visibility and enabled states. Signals from the model and from the appearance lead to refresh,
 * which passes the call on to the wireless section and the firmware row. That row collects facts
 * from the hub and the model, lets firmwareRow decide, and shows the result. The buttons act
 * through the model, its hub or the window actions.
 */
#include "vesk/readerviews/reader_inspector.h"

#include "vesk/installwindow/install_scene.h"
#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/readerviews/wireless_sync_section.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/fonts.h"
#include "vesk/window/forget_reader_confirmation.h"
#include "vesk/window/plain_tooltip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk::readerviews {

using shell::AppModel;
using window::TextStyle;

namespace {

QLabel* sectionTitle(const QString& text) {
  return textLabel(text, window::textFont(TextStyle::callout, QFont::DemiBold), true);
}

QFrame* separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  tint(line, window::PaletteColor::line);
  return line;
}

}  // namespace

// --- FirmwareUpdateRow ---

FirmwareUpdateRow::FirmwareUpdateRow(AppModel& model, QString readerID, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      readerID_(std::move(readerID)),
      progress_(new QProgressBar),
      text_(textLabel({}, window::textFont(TextStyle::caption), true)),
      button_(new QPushButton(tr("Update vesk…"))) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // A thousand steps, because the bar takes whole numbers and the progress comes as a fraction
  // from 0 to 1.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  column->addWidget(progress_);
  column->addWidget(text_);
  button_->setFont(window::textFont(TextStyle::callout));
  column->addWidget(button_, 0, Qt::AlignLeading);
  connect(button_, &QPushButton::clicked, this, [this] {
    // The hub is looked up at the click and not kept, because the model's hub can change while the
    // row exists.
    if (model_ && model_->hub()) model_->hub()->updateFirmware(readerID_);
  });
}

// Shows just the parts that fit the row's kind: bar and caption while sending or restarting, the
// caption alone when finished or failed, the button alone when an update is offered, and nothing
// at all for none.
void FirmwareUpdateRow::refresh() {
  if (!model_) return;
  FirmwareFacts facts;
  const auto& hub = model_->hub();
  facts.hasHub = hub != nullptr;
  // Without a hub the entry stays empty, and wireless and canUpdate stay false.
  if (hub) {
    const auto updates = hub->firmware();
    if (const auto it = updates.constFind(readerID_); it != updates.constEnd()) facts.entry = *it;
    facts.wireless = hub->isConnectedWirelessly(readerID_);
    facts.canUpdate = hub->canUpdateFirmware(readerID_);
  }
  facts.updateAvailable = model_->firmwareUpdate(readerID_);
  facts.connected = model_->connectedReaderIDs().contains(readerID_);
  facts.syncing = model_->sync(readerID_).phase == library::SyncPhase::syncing;
  row_ = firmwareRow(facts);
  using Kind = FirmwareRow::Kind;
  setVisible(row_.kind != Kind::none);
  progress_->setVisible(row_.kind == Kind::sending || row_.kind == Kind::restarting);
  // A range of 0 to 0 makes Qt show a busy bar, as a restart has no measurable progress. The other
  // kinds put the range back, and this happens before the value is set: 0.4 becomes 400 of 1000.
  progress_->setRange(0, row_.kind == Kind::restarting ? 0 : 1000);
  progress_->setValue(int(std::lround(row_.fraction * 1000)));
  text_->setVisible(row_.kind != Kind::button && row_.kind != Kind::none);
  // For the button the row's text is its help, so it goes into the tooltip below and the caption
  // is emptied.
  text_->setText(row_.kind == Kind::button ? QString() : row_.text);
  // Passing no colour for the other kinds takes back the rust of an earlier failure.
  tint(text_, row_.kind == Kind::failed ? std::optional(window::PaletteColor::rust) : std::nullopt);
  button_->setVisible(row_.kind == Kind::button);
  button_->setEnabled(row_.enabled);
  button_->setToolTip(row_.kind == Kind::button ? window::plainTooltip(row_.text) : QString());
}

// --- ReaderInspector ---

ReaderInspector::ReaderInspector(const window::PaneContext& context, QWidget* parent)
    : QWidget(parent),
      model_(context.model),
      actions_(context.actions),
      readerID_(context.argument),
      wireless_(new WirelessSyncSection(*context.model, context.argument)),
      firmware_(new FirmwareUpdateRow(*context.model, context.argument)),
      showBackup_(new QPushButton(tr("Show Backup in Files"))),
      recovery_(new QPushButton(tr("Recovery Steps"))),
      readerIDRow_(new QWidget),
      readerIDValue_(textLabel({}, window::monoFont(11))),
      forget_(new QPushButton(tr("Forget This Reader…"))) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // Its controls take the focus, and it scrolls to the one that has it: no stop of its own.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to come after setWidget, which switches the widget's background fill on.
  body->setAutoFillBackground(false);
  // The widgets made in the initialiser list have no parent yet; adding them to this layout or to
  // the rows inside it gives them one, and with it an owner.
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);

  // Adds a line with a label and an empty value, and remembers the value under its label. refresh
  // finds it again by the same translated text, so each label must be unique and spelled alike in
  // both places.
  const auto row = [&](const QString& label) {
    auto* line = new QHBoxLayout;
    QLabel* name = textLabel(label, window::textFont(TextStyle::callout));
    name->setWordWrap(false);
    line->addWidget(name, 0, Qt::AlignTop);
    QLabel* value = textLabel({}, window::textFont(TextStyle::callout), true);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(value, 1);
    values_.emplace_back(label, value);
    column->addLayout(line);
  };
  for (QPushButton* b : {showBackup_, recovery_, forget_}) b->setFont(window::textFont(TextStyle::callout));

  column->addWidget(sectionTitle(tr("Reading Appearance on This Reader")));
  row(tr("Type size"));
  row(tr("Margins"));
  row(tr("Footer"));
  auto* preview = new QPushButton(tr("Preview and Change…"));
  preview->setFont(window::textFont(TextStyle::callout));
  column->addWidget(preview, 0, Qt::AlignLeading);
  column->addWidget(separator());

  column->addWidget(wireless_);
  // Kept in a variable so that it can be hidden when there is no hub.
  auto* wirelessLine = separator();
  column->addWidget(wirelessLine);

  column->addWidget(sectionTitle(tr("Firmware and Recovery")));
  row(tr("vesk"));
  column->addWidget(firmware_);
  row(tr("Original firmware"));
  auto* backupRow = new QHBoxLayout;
  backupRow->addWidget(showBackup_);
  backupRow->addStretch(1);
  recovery_->setFlat(true);
  tint(recovery_, window::PaletteColor::green);
  backupRow->addWidget(recovery_);
  column->addLayout(backupRow);
  column->addWidget(separator());

  auto* install = new QPushButton(tr("Install vesk on Another Reader…"));
  install->setFont(window::textFont(TextStyle::callout));
  column->addWidget(install, 0, Qt::AlignLeading);
  auto* idLine = new QHBoxLayout(readerIDRow_);
  idLine->setContentsMargins(0, 0, 0, 0);
  idLine->addWidget(textLabel(tr("Reader ID"), window::textFont(TextStyle::callout)));
  idLine->addStretch(1);
  readerIDValue_->setWordWrap(false);
  readerIDValue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  idLine->addWidget(readerIDValue_);
  column->addWidget(readerIDRow_);
  column->addWidget(forget_, 0, Qt::AlignLeading);
  column->addStretch(1);

  const QString reader = readerID_;
  connect(preview, &QPushButton::clicked, this, [this] {
    if (!model_) return;
    // The reader is set before the window opens, so the window can start with the right one.
    model_->setAppearanceReader(readerID_);
    if (actions_.openWindow) actions_.openWindow(QStringLiteral("appearance"));
  });
  connect(showBackup_, &QPushButton::clicked, this, [this] {
    if (model_) model_->showFirmwareBackupInFiles(readerID_);
  });
  connect(recovery_, &QPushButton::clicked, this, &ReaderInspector::recoverySteps);
  connect(install, &QPushButton::clicked, this, [this] {
    // Opens the same window as Recovery Steps but leaves the install session's mode as it is.
    if (actions_.openWindow) actions_.openWindow(QStringLiteral("install"));
  });
  connect(forget_, &QPushButton::clicked, this, [this] {
    if (!model_) return;
    // The reader is looked up at the click; if the model no longer knows it, nothing is asked.
    if (const auto known = model_->reader(readerID_)) window::askForgetReader(this, *model_, *known, actions_.undo);
  });
  wirelessLine->setVisible(model_->hub() != nullptr);
  if (model_) {
    // The list needs one element type, so it can hold only signals with the same signature; one
    // with other arguments needs its own connect.
    for (auto signal : {&AppModel::readersChanged, &AppModel::snapshotChanged, &AppModel::hubChanged,
                        &AppModel::connectedChanged, &AppModel::simPhaseChanged, &AppModel::environmentChanged})
      connect(model_, signal, this, &ReaderInspector::refresh);
    // refresh can't reach this line, a local of the constructor, so it has its own connection,
    // which ends when the line is destroyed.
    connect(model_, &AppModel::hubChanged, wirelessLine, [this, wirelessLine] {
      wirelessLine->setVisible(model_ && model_->hub());
    });
  }
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &ReaderInspector::refresh);
  // The first fill comes last, because refresh uses the rows added above.
  refresh();
}

// Returns null for an unknown label. refresh uses the result unchecked, so a row removed or
// renamed above must be changed there too.
QLabel* ReaderInspector::value(const QString& label) const {
  for (const auto& [name, value] : values_)
    if (name == label) return value;
  return nullptr;
}

void ReaderInspector::refresh() {
  if (!model_) return;
  const shell::AppearanceSummary look = model_->appearanceSummary(readerID_);
  value(tr("Type size"))->setText(look.size);
  value(tr("Margins"))->setText(look.margins);
  value(tr("Footer"))->setText(look.footer);
  value(tr("vesk"))->setText(model_->firmwareSummary(readerID_));
  value(tr("Original firmware"))->setText(model_->firmwareBackupSummary(readerID_));
  // Tinted on each refresh, which also runs when the appearance changes, so the values follow the
  // current colours.
  for (const auto& [name, label] : values_) tint(label, std::nullopt);
  wireless_->refresh();
  firmware_->refresh();
  showBackup_->setVisible(model_->firmwareBackupPath(readerID_).has_value());
  const auto known = model_->reader(readerID_);
  readerIDRow_->setVisible(known.has_value());
  readerIDValue_->setText(known ? known->deviceID : QString());
  forget_->setVisible(known.has_value());
  // A known reader keeps its button visible; whether it can be pressed is up to the model.
  forget_->setEnabled(model_->canForget(readerID_));
}

void ReaderInspector::recoverySteps() {
  if (!model_) return;
  // Without a library there is no record; a failed read counts as none.
  std::optional<FirmwareBackupRecord> record;
  if (model_->environment()) record = model_->newestFirmwareBackup(readerID_);
  // The session is prepared before the window opens. The answer isn't needed: with no record, or
  // with a session already at work, the window opens on the session as it stands.
  prepareRestore(installwindow::installSession(model_), record);
  if (actions_.openWindow) actions_.openWindow(QStringLiteral("install"));
}

}  // namespace vesk::readerviews
