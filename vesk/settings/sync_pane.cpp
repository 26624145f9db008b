#include "vesk/settings/sync_pane.h"

#include "vesk/shell/app_model.h"
#include "vesk/window/callout.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"
#include "vesk/window/status_glyph.h"
#include "vesk/window/symbol_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::settings {

using shell::AppModel;

namespace {

ToneLabel* wrapped(const QString& text, Tone tone = Tone::primary, window::TextStyle style = window::TextStyle::body) {
  auto* label = new ToneLabel(text, tone, style);
  label->setWordWrap(true);
  return label;
}

QWidget* sharingColumn(const QString& title, const QStringList& items) {
  auto* column = new QWidget;
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  auto* heading = new ToneLabel(title);
  heading->setFont(window::textFont(window::TextStyle::body, QFont::DemiBold));
  stack->addWidget(heading);
  for (const QString& item : items) stack->addWidget(wrapped(QStringLiteral("· ") + item, Tone::secondary, window::TextStyle::callout));
  stack->addStretch(1);
  return column;
}

QWidget* titledEntry(const QString& title, const QString& detail) {
  auto* entry = new QWidget;
  auto* stack = new QVBoxLayout(entry);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(1);
  stack->addWidget(new ToneLabel(title));
  stack->addWidget(new ToneLabel(detail, Tone::secondary, window::TextStyle::caption));
  return entry;
}

// The step number in a small disc of the `shelf` colour.
class StepNumber final : public QWidget {
 public:
  StepNumber(int n, QWidget* parent = nullptr) : QWidget(parent), n_(n) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(window::paletteColor(window::PaletteColor::shelf));
    p.drawEllipse(QRectF(rect()));
    p.setPen(window::paletteColor(window::PaletteColor::ink));
    p.setFont(window::textFont(window::TextStyle::callout, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
  }

 private:
  int n_;
};

}  // namespace

SyncPane::SyncPane(const SettingsContext& context, QWidget* parent) : FormPane(640, parent), model_(*context.model) {
  const auto inert = [this](const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    inert_ << button;
    return button;
  };
  auto* top = addSection({}, QStringLiteral("Optional. Books and notes are encrypted on this computer before they leave "
                                            "it; the service sees only sizes and times. Reading, preparing and sending to "
                                            "readers never need it."));
  auto* status = new QWidget;
  auto* statusLine = new QHBoxLayout(status);
  statusLine->setContentsMargins(0, 0, 0, 0);
  statusLine->setSpacing(12);
  glyph_ = new window::StatusGlyph(library::CopyStatus::on, 12);
  glyph_->setContentsMargins(0, 4, 0, 0);
  auto* glyphBox = new QVBoxLayout;
  glyphBox->setContentsMargins(0, 4, 0, 0);
  glyphBox->addWidget(glyph_);
  glyphBox->addStretch(1);
  statusLine->addLayout(glyphBox);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  headline_ = new ToneLabel({}, Tone::primary, window::TextStyle::headline);
  detail_ = wrapped({}, Tone::secondary, window::TextStyle::callout);
  texts->addWidget(headline_);
  texts->addWidget(detail_);
  statusLine->addLayout(texts, 1);
  syncNow_ = new QPushButton(QStringLiteral("Sync Now"));
  syncNow_->setAutoDefault(false);
  pause_ = new QPushButton;
  pause_->setAutoDefault(false);
  statusLine->addWidget(syncNow_, 0, Qt::AlignTop);
  statusLine->addWidget(pause_, 0, Qt::AlignTop);
  top->addRow(status);
  connect(syncNow_, &QPushButton::clicked, this, [this] { model_.setLastSync(QStringLiteral("just now")); });
  connect(pause_, &QPushButton::clicked, this, [this] { model_.setSyncPaused(!model_.syncPaused()); });

  auto* sharing = new QWidget;
  auto* columns = new QHBoxLayout(sharing);
  columns->setContentsMargins(0, 4, 0, 4);
  columns->setSpacing(24);
  columns->addWidget(sharingColumn(QStringLiteral("Shared between your computers"),
                                   {QStringLiteral("Original book files"), QStringLiteral("Collections, shelves and book information"),
                                    QStringLiteral("Saved passages and notes, with their history"),
                                    QStringLiteral("Reading places collected from readers")}),
                     1);
  columns->addWidget(sharingColumn(QStringLiteral("Stays on this computer"),
                                   {QStringLiteral("Prepared reader copies"), QStringLiteral("View choices"),
                                    QStringLiteral("Reader connections"), QStringLiteral("Your recovery kit")}),
                     1);
  top->addRow(sharing);
  top->addRow(new window::Callout(window::Callout::Kind::calm,
                                  QStringLiteral("A reading place arriving from another computer never moves a reader by "
                                                 "itself. You choose on the reader’s page.")));

  auto* computers = addSection(QStringLiteral("Computers"));
  auto* here = new ToneLabel(QStringLiteral("You are here"), Tone::secondary);
  computers->addRow(labelledRow(QStringLiteral("This laptop"), here, QStringLiteral("Owner · added 3 Sep")));
  remove_ = new QPushButton(QStringLiteral("Remove Access…"));
  remove_->setAutoDefault(false);
  QWidget* second = labelledRow(QStringLiteral("Studio desktop"), remove_, QStringLiteral("Member · last exchange Monday 08:30"));
  secondLine_ = second->findChildren<ToneLabel*>().at(1);
  computers->addRow(second);
  connect(remove_, &QPushButton::clicked, this, &SyncPane::confirmRevoke);
  add_ = new QPushButton(QStringLiteral("Add a Computer…"));
  add_->setAutoDefault(false);
  computers->addRow(buttonRow({add_}));
  connect(add_, &QPushButton::clicked, this, [this] { model_.setPairSheet(true); });

  auto* kit = addSection(QStringLiteral("Recovery Kit"));
  kit->addRow(wrapped(QStringLiteral("If every computer is lost, your recovery kit is the only way back in. Nobody else, "
                                     "including the sync service, can recover your library without it."),
                      Tone::secondary, window::TextStyle::callout));
  kit->addRow(labelledRow(QStringLiteral("Kit"), QStringLiteral("Key file and two codes, saved 3 Sep")));
  auto* checked = new QWidget;
  auto* checkedLine = new QHBoxLayout(checked);
  checkedLine->setContentsMargins(0, 0, 0, 0);
  checkedLine->setSpacing(5);
  checkedLine->addWidget(new window::SymbolLabel(QStringLiteral("checkmark"), 12, window::PaletteColor::green));
  checkedLine->addWidget(new ToneLabel(QStringLiteral("3 Sep · the saved file and codes opened your library"), Tone::green));
  kit->addRow(labelledRow(QStringLiteral("Last checked"), checked));
  kit->addRow(buttonRow({inert(QStringLiteral("Check My Recovery Kit…")), inert(QStringLiteral("Make a New Kit…"))}));

  auto* recent = addSection(QStringLiteral("Recent Exchanges"));
  recent->addRow(titledEntry(QStringLiteral("Exchange finished"), QStringLiteral("Today 13:52 · 4 changes sent, 8 received")));
  recent->addRow(titledEntry(QStringLiteral("Connection interrupted; retried and finished"),
                             QStringLiteral("Today 09:20 · nothing was lost or repeated")));
  recent->addRow(titledEntry(QStringLiteral("Exchange finished"),
                             QStringLiteral("Yesterday 22:10 · 1 note received with an edit of its own here")));
  finish();

  for (auto signal : {&AppModel::syncPausedChanged, &AppModel::lastSyncChanged, &AppModel::imacRevokedChanged})
    connect(&model_, signal, this, &SyncPane::refresh);

  // The pair sheet follows the model's flag; closing it by any means clears the flag.
  connect(&model_, &AppModel::pairSheetChanged, this, &SyncPane::presentPairSheet);
  refresh();
}

void SyncPane::showEvent(QShowEvent* event) {
  FormPane::showEvent(event);
  QMetaObject::invokeMethod(this, &SyncPane::presentPairSheet, Qt::QueuedConnection);
}

void SyncPane::presentPairSheet() {
  if (model_.pairSheet() && !pair_ && isVisible()) {
    pair_ = new PairSheet(window());
    pair_->setAttribute(Qt::WA_DeleteOnClose);
    connect(pair_, &QDialog::finished, this, [this] {
      pair_ = nullptr;  // it deletes itself later; a new one may open before that
      model_.setPairSheet(false);
    });
    pair_->open();
  } else if (!model_.pairSheet() && pair_) {
    pair_->close();
  }
}

void SyncPane::refresh() {
  const bool paused = model_.syncPaused();
  glyph_->setStatus(paused ? library::CopyStatus::library : library::CopyStatus::on);
  headline_->setText(paused ? QStringLiteral("Sync paused on this computer") : QStringLiteral("Encrypted sync is on · up to date"));
  detail_->setText(paused ? QStringLiteral("Your edits are kept here and sent when you resume.")
                          : QStringLiteral("Last exchange ") + model_.lastSync() +
                                QStringLiteral(" · runs automatically while you’re logged in."));
  syncNow_->setEnabled(!paused);
  pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  const bool revoked = model_.imacRevoked();
  secondLine_->setText(revoked ? QStringLiteral("Access removed just now · new keys for future changes")
                               : QStringLiteral("Member · last exchange Monday 08:30"));
  remove_->setVisible(!revoked);
}

void SyncPane::confirmRevoke() {
  if (confirmation_ || model_.imacRevoked()) return;
  auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Remove Access"),
                              QStringLiteral("Remove the Studio desktop’s access?"), QMessageBox::NoButton, window());
  box->setInformativeText(QStringLiteral("It stops receiving changes, and future changes use new keys. Anything it "
                                         "already downloaded stays on it. Your library here is unchanged."));
  QPushButton* remove = box->addButton(QStringLiteral("Remove Access"), QMessageBox::DestructiveRole);
  box->addButton(QMessageBox::Cancel);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, [this, box, remove] {
    if (box->clickedButton() == remove) model_.setImacRevoked(true);
  });
  confirmation_ = box;
  box->open();
}

PairSheet::PairSheet(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("pairSheet"));
  setWindowTitle(QStringLiteral("Add a Computer"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* title = new ToneLabel(QStringLiteral("Add a Computer"));
  QFont font = window::textFont(window::TextStyle::title3, QFont::DemiBold);
  font.setPixelSize(17);
  title->setFont(font);
  column->addWidget(title);

  const auto inert = [this](const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    inert_ << button;
    return button;
  };
  auto* steps = new QVBoxLayout;
  steps->setSpacing(14);
  const auto step = [&](int n, const QString& text, QWidget* extra) {
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new StepNumber(n), 0, Qt::AlignTop);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    stack->addWidget(wrapped(text));
    stack->addWidget(extra, 0, Qt::AlignLeft);
    line->addLayout(stack, 1);
    steps->addLayout(line);
  };
  auto* invitation = new QWidget;
  auto* invitationLine = new QHBoxLayout(invitation);
  invitationLine->setContentsMargins(0, 0, 0, 0);
  invitationLine->addWidget(inert(QStringLiteral("Save Invitation…")));
  invitationLine->addWidget(new ToneLabel(QStringLiteral("Send it any way you like: it holds no keys."), Tone::secondary,
                                          window::TextStyle::caption));
  step(1, QStringLiteral("On the other computer, open vesk and choose Join a Library from Another Computer. Give it "
                         "this invitation file."),
       invitation);
  class FingerprintBox final : public QLabel {
   public:
    using QLabel::QLabel;

   protected:
    void paintEvent(QPaintEvent* event) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(window::paletteColor(window::PaletteColor::shelf));
      p.drawRoundedRect(QRectF(rect()), 8, 8);
      p.end();
      QLabel::paintEvent(event);
    }
  };
  auto* print = new FingerprintBox(fingerprint());
  print->setTextFormat(Qt::PlainText);
  QFont mono = window::monoFont(20);
  mono.setWeight(QFont::Medium);
  mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  print->setFont(mono);
  print->setContentsMargins(14, 8, 14, 8);
  print->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  print->setAccessibleName(QStringLiteral("Fingerprint ") + QString(fingerprint()).replace(QStringLiteral(" · "), QStringLiteral(" ")));
  step(2, QStringLiteral("Check that the other computer shows exactly these characters. Compare them on both screens, "
                         "or read them aloud."),
       print);
  step(3, QStringLiteral("The other computer then gives you a request file. Open it here to approve."),
       inert(QStringLiteral("Open Request…")));
  column->addLayout(steps);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  done_ = new QPushButton(QStringLiteral("Done"));
  makeProminent(done_);
  done_->setDefault(true);
  buttons->addWidget(done_);
  column->addLayout(buttons);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vesk::settings
