#include "vesk/readerviews/connect_sheet.h"

#include "vesk/readerviews/reader_view_pieces.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/symbol_label.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::readerviews {

using shell::AppModel;
using window::TextStyle;

namespace {

// The step's number on a "shelf" disc, level with the first line of its text.
class StepNumber final : public QLabel {
 public:
  StepNumber(int n, QWidget* parent) : QLabel(QString::number(n), parent) {
    setFixedSize(20, 20);
    setAlignment(Qt::AlignCenter);
    setFont(window::textFont(TextStyle::callout, QFont::DemiBold));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(window::paletteColor(window::PaletteColor::shelf));
    p.drawEllipse(QRectF(rect()));
    p.end();
    QLabel::paintEvent(event);
  }
};

}  // namespace

ConnectSheet::ConnectSheet(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      title_(textLabel({}, window::textFont(TextStyle::title3, QFont::DemiBold), false)),
      continue_(new QPushButton(tr("Continue"))),
      cancelInstructions_(new QPushButton(tr("Cancel"))),
      cancelWaiting_(new QPushButton(tr("Cancel"))),
      waitingLine_(textLabel({}, window::textFont(TextStyle::headline), false)),
      instructions_(new QWidget(this)),
      waiting_(new QWidget(this)) {
  auto* states = new QVBoxLayout(this);
  states->setContentsMargins(0, 0, 0, 0);
  states->addWidget(instructions_);
  states->addWidget(waiting_);
  setFixedWidth(480);
  const ConnectTexts texts = connectTexts(model.focusedReader());

  // Instructions.
  QWidget* instructions = instructions_;
  auto* column = new QVBoxLayout(instructions);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  auto* symbol = new window::SymbolLabel(QStringLiteral("cable.connector"), 30, window::PaletteColor::green, instructions);
  header->addWidget(symbol, 0, Qt::AlignVCenter);
  header->addWidget(title_, 1, Qt::AlignVCenter);
  column->addLayout(header);
  auto* steps = new QVBoxLayout;
  steps->setSpacing(12);
  for (std::size_t i = 0; i < texts.steps.size(); ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new StepNumber(int(i) + 1, instructions), 0, Qt::AlignTop);
    QLabel* text = textLabel(texts.steps[i], window::textFont(TextStyle::body), false, instructions);
    steps_.push_back(text);
    row->addWidget(text, 1);
    steps->addLayout(row);
  }
  column->addLayout(steps);
  auto* helpText = textLabel(texts.help, window::textFont(TextStyle::callout), true);
  helpText->setContentsMargins(0, 4, 0, 0);
  help_ = new Disclosure(tr("Reader not showing up?"), helpText, instructions);
  column->addWidget(help_);
  connect(help_, &Disclosure::toggled, this, &ConnectSheet::fitWindow);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelInstructions_);
  buttons->addWidget(continue_);
  continue_->setDefault(true);
  column->addLayout(buttons);

  // Waiting.
  QWidget* waiting = waiting_;
  auto* waitColumn = new QVBoxLayout(waiting);
  waitColumn->setContentsMargins(24, 24, 24, 24);
  waitColumn->setSpacing(16);
  auto* waitRow = new QHBoxLayout;
  waitRow->setContentsMargins(0, 20, 0, 20);
  waitRow->setSpacing(14);
  auto* spinner = new QProgressBar(waiting);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(60);
  waitRow->addWidget(spinner, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addWidget(waitingLine_);
  lines->addWidget(textLabel(tr("When it’s plugged in and awake, vesk reads its library, free space and reading places. "
                                "This takes a few seconds."),
                             window::textFont(TextStyle::body), true, waiting));
  waitRow->addLayout(lines, 1);
  waitColumn->addLayout(waitRow);
  auto* waitButtons = new QHBoxLayout;
  waitButtons->addStretch(1);
  waitButtons->addWidget(cancelWaiting_);
  waitColumn->addLayout(waitButtons);

  title_->setText(texts.title);
  waitingLine_->setText(texts.waiting);
  connect(continue_, &QPushButton::clicked, this, [this] {
    if (model_) model_->connectReader();
  });
  connect(cancelInstructions_, &QPushButton::clicked, this, &ConnectSheet::cancel);
  connect(cancelWaiting_, &QPushButton::clicked, this, &ConnectSheet::cancel);
  connect(&model, &AppModel::connectReadingChanged, this, &ConnectSheet::refresh);
  refresh();
}

bool ConnectSheet::waiting() const { return model_ && model_->connectReading(); }

QPushButton* ConnectSheet::cancelButton() const { return waiting() ? cancelWaiting_ : cancelInstructions_; }

void ConnectSheet::refresh() {
  // The page coming in is shown before the other hides, and takes the focus the other held:
  // hiding a focused control alone leaves the keyboard with nothing visible to act on.
  QWidget* shown = waiting() ? waiting_ : instructions_;
  QWidget* hidden = waiting() ? instructions_ : waiting_;
  const bool hadFocus = hidden->isAncestorOf(QApplication::focusWidget());
  shown->setVisible(true);
  hidden->setVisible(false);
  continue_->setDefault(!waiting());
  if (hadFocus) (waiting() ? cancelWaiting_ : continue_)->setFocus(Qt::OtherFocusReason);
  fitWindow();
}

void ConnectSheet::fitWindow() {
  QWidget* top = window();
  if (!top || top == this) return;
  // Each layout from the help up to the window takes its new size now: until then the window's
  // minimum still holds the help it no longer shows.
  for (QWidget* w = help_; w; w = w->parentWidget()) {
    if (w->layout()) w->layout()->activate();
    if (w == top) break;
  }
  top->adjustSize();
}

void ConnectSheet::cancel() {
  if (!model_) return;
  // While waiting the model's task stops too; before, closing is all there is to do.
  if (model_->connectReading()) model_->cancelConnect();
  else model_->setConnectSheet(false);
}

void ConnectSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Escape and the window's close button cancel as the Cancel button does, so a wait never
  // outlives its sheet.
  QWidget* top = window();
  if (top != this && top != filtered_) {
    filtered_ = top;
    top->installEventFilter(this);
    top->setWindowTitle(title_->text());
    // A window of fixed width lays its wrapped texts out whole; its height follows them.
    const QMargins m = top->layout() ? top->layout()->contentsMargins() : QMargins();
    top->setFixedWidth(width() + m.left() + m.right());
    top->adjustSize();
  }
}

bool ConnectSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filtered_ && model_) {
    const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    const bool closing = event->type() == QEvent::Close;
    if ((escape || closing) && model_->connectSheet()) {
      cancel();
      if (escape) return true;
    }
    if (event->type() == QEvent::KeyPress && !waiting()) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        continue_->click();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vesk::readerviews
