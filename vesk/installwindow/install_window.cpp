/*
 * Builds the install window and keeps it in step with the install session: a column of steps, the
 * current step's page, a drawing and a footer. Controls write to the session, and its change
 * signals rebuild the page, steps and footer from its values; progress and name changes take
 * lighter paths that leave the page in place. The primary button and Return both go through
 * press(), which runs the action that primaryButton() names, and a write first passes the question
 * opened by confirm(). The window holds the session by reference, so the session has to outlive
 * it. Leaving tells the session first and then calls the dismiss function.
 */
#include "vesk/installwindow/install_window.h"

#include "vesk/installwindow/device_illustration.h"
#include "vesk/shell/vesk_mark.h"
#include "vesk/window/callout.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/palette.h"
#include "vesk/window/symbol_label.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::installwindow {

using Mode = InstallSession::Mode;
using Step = InstallSession::Step;
using window::PaletteColor;
using window::paletteColor;
using window::TextStyle;

namespace {

// Includes the alpha value, which the shorter colour name would drop, so a translucent colour
// stays translucent in a style sheet.
QString colorName(const QColor& c) { return c.name(QColor::HexArgb); }

// Plain text is the default, so names and messages from data show their characters literally; a
// caller that asks for rich text has to escape such data itself. A colour is written into the
// style sheet as a fixed value, which is why a palette change has to rebuild the labels.
QLabel* label(const QString& text, QFont font, std::optional<QColor> color = std::nullopt,
              Qt::TextFormat format = Qt::PlainText) {
  auto* l = new QLabel(text);
  l->setTextFormat(format);
  l->setWordWrap(true);
  l->setFont(font);
  if (color) l->setStyleSheet(QStringLiteral("color: %1").arg(colorName(*color)));
  return l;
}

QLabel* title(const QString& text) { return label(text, window::serifFont(30)); }
QLabel* secondary(const QString& text, TextStyle style = TextStyle::body, Qt::TextFormat format = Qt::PlainText) {
  return label(text, window::textFont(style), window::secondaryColor(), format);
}
// A line that waits on the reader: a small busy indicator, then the text.
QWidget* waitingLine(const QString& text) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* spinner = new QProgressBar(line);
  // An equal minimum and maximum puts the bar into its busy state, with no share of work shown.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(32, 8);
  // The indicator has no text of its own, so a screen reader needs this name.
  spinner->setAccessibleName(QStringLiteral("Working"));
  row->addWidget(spinner, 0, Qt::AlignVCenter);
  row->addWidget(secondary(text), 1, Qt::AlignVCenter);
  return line;
}
QLabel* checked(const QString& text) {
  return label(QStringLiteral("✔ ") + text, window::textFont(TextStyle::body), paletteColor(PaletteColor::green));
}

QFrame* divider(QFrame::Shape shape) {
  auto* line = new QFrame;
  line->setFrameShape(shape);
  window::followTint(line, PaletteColor::line);
  return line;
}

// The round mark in front of a step. The number given to it is drawn for the current and later
// steps; a done or skipped step replaces it with a sign.
class Mark final : public QWidget {
 public:
  explicit Mark(StepMark mark, QString number) : mark_(mark), number_(std::move(number)) { setFixedSize(20, 20); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green = paletteColor(PaletteColor::green);
    // These starting values are already those of a later step, so that case below changes nothing.
    QColor fill = Qt::transparent, border = paletteColor(PaletteColor::line), ink = window::secondaryColor();
    QString inside = number_;
    switch (mark_) {
      case StepMark::skipped: inside = QStringLiteral("–"); break;
      case StepMark::done: fill = border = green; ink = Qt::white; inside = QStringLiteral("✓"); break;
      case StepMark::current:
        fill = palette().color(QPalette::Highlight);
        // The highlight is thinned to 18% so that the green number stays legible on top of it.
        fill.setAlphaF(0.18);
        border = ink = green;
        break;
      case StepMark::later: break;
    }
    // A pen draws half its width on each side of the line. Moving the circle in by 0.75, half of
    // 1.5, keeps the outer half from being cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(border, 1.5));
    p.setBrush(fill);
    p.drawEllipse(r);
    p.setPen(ink);
    p.setFont(window::textFont(TextStyle::caption, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, inside);
  }

 private:
  StepMark mark_;
  QString number_;
};

class MarkHeader final : public QWidget {
 public:
  MarkHeader() { setFixedSize(22, 22); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    shell::paintVeskMark(p, rect(), paletteColor(PaletteColor::ink), false);
  }
};

// A numbered disc for the setup rows. It paints the disc first and then lets QLabel draw the
// number over it.
class Badge final : public QLabel {
 public:
  explicit Badge(int n) : QLabel(QString::number(n)) {
    setFixedSize(20, 20);
    setAlignment(Qt::AlignCenter);
    setFont(window::textFont(TextStyle::callout, QFont::DemiBold));
  }
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteColor(PaletteColor::shelf));
    p.drawEllipse(rect());
    // QLabel opens its own painter on this same widget, and a widget can have just one active at a
    // time, so this one has to end first.
    p.end();
    QLabel::paintEvent(e);
  }
};

// A model card: the whole rounded rectangle takes the click.
class ModelCard final : public QPushButton {
 public:
  // The selection is fixed when the card is built. A click changes the session's model, and the
  // rebuilt page brings new cards, so nothing here updates selected_.
  ModelCard(const library::DeviceProfile& profile, bool selected) : selected_(selected) {
    // Painting reads selected_; the checked state tells assistive technology which card is chosen.
    setCheckable(true);
    setChecked(selected);
    setFlat(true);
    // The ring's margin is added on both sides: 58 + 2 × 3 = 64, which leaves the card itself 58
    // high.
    setMinimumHeight(58 + 2 * kRing);
    setAccessibleName(profile.name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12 + kRing, 12 + kRing, 12 + kRing, 12 + kRing);
    column->setSpacing(4);
    auto* name = label(profile.name, window::textFont(TextStyle::body, QFont::DemiBold));
    auto* detail = secondary(cardDetail(profile), TextStyle::caption);
    for (QLabel* l : {name, detail}) {
      // The labels cover most of the button, so mouse events pass through them to the card
      // underneath.
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      column->addWidget(l);
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = selected_ ? 2 : 1;
    // Room is kept around the card for the focus ring, apart from the selection's border.
    const QRectF card = QRectF(rect()).adjusted(kRing, kRing, -kRing, -kRing);
    // Half the border's width is taken off each side, 1 for a selected card and 0.5 otherwise, so
    // both borders end at the same outer edge.
    const QRectF r = card.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    p.setBrush(paletteColor(selected_ ? PaletteColor::greenWash : PaletteColor::card));
    p.setPen(QPen(selected_ ? palette().color(QPalette::Highlight) : paletteColor(PaletteColor::line), w));
    p.drawRoundedRect(r, 10, 10);
    // An inset of 1.25 places the ring within the 3 pixels kept free around the card, clear of the
    // selection's border.
    if (hasFocus()) window::paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 12, palette());
  }

  static constexpr int kRing = 3;

 private:
  bool selected_;
};

// One stored backup in the restore list. It paints its own background, and its contents come from
// a layout that the creator has to set before the size is asked for, because sizeHint() uses it
// without a check.
class BackupRow final : public QPushButton {
 public:
  explicit BackupRow(bool selected) : selected_(selected) { setFlat(true); }
  // A button works out its size from its own text and icon, and this one has neither. Without the
  // layout's size the two lines of text wouldn't fit.
  QSize sizeHint() const override { return layout()->sizeHint(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteColor(selected_ ? PaletteColor::greenWash : PaletteColor::card));
    p.drawRoundedRect(rect(), 8, 8);
    if (hasFocus()) window::paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 8, palette());
  }

 private:
  bool selected_;
};

// Takes a share from 0 to 1 and keeps one decimal: 0.4567 gives "45.7". The caller adds the
// percent sign.
QString percent(double fraction) { return QString::asprintf("%.1f", fraction * 100); }

}  // namespace

// Opens the question and returns at once; the answer arrives later through confirmed. The box
// deletes itself when it closes, so the returned pointer is good only until then.
QMessageBox* openWriteConfirmation(QWidget* parent, const Confirmation& texts, std::function<void()> confirmed) {
  auto* box = new QMessageBox(QMessageBox::Warning, texts.title, texts.title, QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(texts.message);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* write = box->addButton(texts.confirmTitle, QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  // An auto-default button becomes the dialog's default when it gets the focus. With both settings
  // off, Return stays with Cancel, which is made the default and the Escape button below.
  write->setAutoDefault(false);
  write->setDefault(false);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // Only the button's own click writes: Return and Space on Cancel both end at Cancel.
  QObject::connect(write, &QPushButton::clicked, box, [confirmed = std::move(confirmed)] { confirmed(); });
  box->open();
  // Puts the focus on Cancel once the box is open, so a key pressed straight away doesn't land on
  // the write button.
  cancel->setFocus();
  return box;
}

// Builds the lasting frame first, then connects the session's signals, and fills in the contents
// last, because the refresh methods use the labels, layouts and buttons made here.
InstallWindow::InstallWindow(InstallSession& session, std::function<void()> dismiss, Backups backups, QWidget* parent)
    : QWidget(parent), session_(session), dismiss_(std::move(dismiss)), backups_(std::move(backups)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* steps = new QWidget;
  steps->setFixedWidth(230);
  auto* stepColumn = new QVBoxLayout(steps);
  stepColumn->setContentsMargins(20, 40, 20, 20);
  stepColumn->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new MarkHeader);
  columnTitle_ = label(QString(), window::serifFont(20));
  header->addWidget(columnTitle_, 1);
  stepColumn->addLayout(header);
  stepColumn->addSpacing(18);
  // The step rows have a layout of their own, so refreshSteps() can empty it without touching the
  // header above or the stretch below.
  stepRows_ = new QVBoxLayout;
  stepRows_->setSpacing(4);
  stepColumn->addLayout(stepRows_);
  stepColumn->addStretch(1);
  row->addWidget(steps);
  row->addWidget(divider(QFrame::VLine));

  auto* pageColumn = new QVBoxLayout;
  pageColumn->setSpacing(0);
  auto* area = new QHBoxLayout;
  area->setContentsMargins(28, 28, 28, 28);
  area->setSpacing(28);
  pageArea_ = new QScrollArea;
  // The page's controls take the focus and scroll into view: no stop of its own.
  pageArea_->setFocusPolicy(Qt::NoFocus);
  pageArea_->setWidgetResizable(true);
  pageArea_->setFrameShape(QFrame::NoFrame);
  pageArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->addWidget(pageArea_, 1);
  illustration_ = new DeviceIllustration;
  area->addWidget(illustration_, 0, Qt::AlignTop);
  illustration_->setMinimumHeight(340);
  pageColumn->addLayout(area, 1);
  pageColumn->addWidget(divider(QFrame::HLine));
  auto* footerBox = new QWidget;
  footer_ = new QHBoxLayout(footerBox);
  footer_->setContentsMargins(20, 14, 20, 14);
  // The stretch pushes the two buttons to the right. refreshFooter() inserts its Cancel, Close or
  // notice at index 0, in front of the stretch and so on the left.
  footer_->addStretch(1);
  goBack_ = new QPushButton(QStringLiteral("Go Back"));
  goBack_->setAutoDefault(false);
  primary_ = new QPushButton;
  primary_->setAutoDefault(false);
  footer_->addWidget(goBack_);
  footer_->addWidget(primary_);
  pageColumn->addWidget(footerBox);
  row->addLayout(pageColumn, 1);

  // Calls the session's close() without the dismiss function, so the window stays open, unlike
  // with Cancel.
  connect(goBack_, &QPushButton::clicked, this, [this] { session_.close(); });
  connect(primary_, &QPushButton::clicked, this, &InstallWindow::press);
  // Return presses the primary button once; a held key doesn't repeat it.
  auto* enter = new QAction(this);
  enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  enter->setShortcutContext(Qt::WindowShortcut);
  enter->setAutoRepeat(false);
  connect(enter, &QAction::triggered, this, [this] {
    // The shortcut fires whatever state the button is in, so the enabled test has to be made here.
    // While the write question is open, Return mustn't start the action a second time.
    if (primary_->isEnabled() && !confirmation_) press();
  });
  addAction(enter);
  escape_ = new QAction(this);
  escape_->setShortcut(QKeySequence(Qt::Key_Escape));
  escape_->setShortcutContext(Qt::WindowShortcut);
  escape_->setAutoRepeat(false);
  connect(escape_, &QAction::triggered, this, [this] {
    // Escape works just where the footer offers Cancel. With Close, the writing notice or an empty
    // place it does nothing.
    if (leading(session_) == Leading::cancel && !confirmation_) finishAndClose(false);
  });
  addAction(escape_);

  const auto all = [this] {
    refreshSteps();
    refreshFooter();
  };
  const auto page = [this] { refreshPage(); };
  InstallSession* s = &session_;
  // These signals share one signature, so a loop can connect them all. Slots run in the order they
  // were connected: the page is rebuilt first, then steps and footer. A change that sends two of
  // these signals rebuilds twice, so the refreshes have to bear being repeated.
  for (auto signal : {&InstallSession::modeChanged, &InstallSession::stepChanged, &InstallSession::chosenModelChanged,
                      &InstallSession::waitingChanged, &InstallSession::identityChanged,
                      &InstallSession::verdictChanged, &InstallSession::backupChanged,
                      &InstallSession::savedCopyChanged, &InstallSession::verifiedChanged,
                      &InstallSession::healthyChanged, &InstallSession::problemChanged,
                      &InstallSession::restoreFromChanged, &InstallSession::backUpFirstChanged}) {
    connect(s, signal, this, page);
    connect(s, signal, this, all);
  }
  // The name has no part in the page rebuild: that would replace the field while the user types in
  // it. The footer still follows, since its button can carry the name.
  connect(s, &InstallSession::nameChanged, this, all);
  // The name arrives after the page that shows it (the reader answers first); typing sets
  // the same text, which leaves the field and its cursor alone.
  connect(s, &InstallSession::nameChanged, this, [this] {
    // The comparison matters because setText() moves the cursor to the end, even when the text is
    // the same.
    if (nameField_ && nameField_->text() != session_.name()) nameField_->setText(session_.name());
  });
  // Progress updates the existing bar and text; rebuilding the whole page for each report would
  // throw away its controls again and again.
  connect(s, &InstallSession::progressChanged, this, &InstallWindow::refreshProgress);
  // No signal has come yet, so the first contents are drawn by hand.
  refreshPage();
  all();
}

// A palette event can arrive before the constructor has made the column title, hence the test for
// it before anything is redrawn.
void InstallWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The texts carry the appearance's colours: a new appearance draws them again.
  if (event->type() == QEvent::PaletteChange && columnTitle_ && !repainting_) {
    // Keeps a palette change that arrives during the rebuild from starting another one inside it.
    repainting_ = true;
    refreshPage();
    refreshSteps();
    refreshFooter();
    repainting_ = false;
  }
}

// Throws the rows away and builds them anew from steps() and stepRow(), so a row's mark, weight
// and colour can't be left over from an earlier step.
void InstallWindow::refreshSteps() {
  const Mode mode = session_.mode();
  columnTitle_->setText(columnTitle(mode));
  // The namespace is spelled out because QWidget has a windowTitle() of its own, which would be
  // found first. The signal sent during construction comes before anyone can connect, so the
  // creator has to set the first title itself.
  emit titleChanged(installwindow::windowTitle(mode));
  // A layout item doesn't own its widget, so both are deleted. This can happen at once, as the
  // rows hold no control whose click might still be running.
  while (QLayoutItem* item = stepRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto texts = steps(session_);
  const int current = static_cast<int>(session_.step());
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    const StepRow row = stepRow(mode, session_.backUpFirst(), texts[i], i, current);
    if (!row.shown) continue;
    auto* widget = new QWidget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(10);
    line->addWidget(new Mark(row.mark, row.number), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    auto* name = label(texts[i].title, window::textFont(TextStyle::body, row.bold ? QFont::DemiBold : QFont::Normal),
                       row.secondary ? std::optional(window::secondaryColor()) : std::nullopt);
    words->addWidget(name);
    words->addWidget(secondary(texts[i].subtitle, TextStyle::caption));
    line->addLayout(words, 1);
    widget->setAccessibleName(texts[i].title);
    // A skipped step is otherwise told apart only by the dash in its mark, which a screen reader
    // can't see.
    widget->setAccessibleDescription(row.mark == StepMark::skipped ? QStringLiteral("Skipped") : QString());
    stepRows_->addWidget(widget);
    widget->show();
  }
}

// Replaces the widget on the left and updates the two buttons on the right in place, so their
// connections from the constructor remain.
void InstallWindow::refreshFooter() {
  if (leading_) {
    // Later: Cancel itself may have brought the change, still inside its click.
    leading_->hide();
    // Deletion waits for the event loop, so the old widget is taken out of the layout now and
    // doesn't stand beside its successor.
    footer_->removeWidget(leading_);
    leading_->deleteLater();
  }
  leading_ = nullptr;
  switch (leading(session_)) {
    case Leading::cancel:
    case Leading::close: {
      // Cancel and Close do the same thing; only the word differs.
      const bool cancel = leading(session_) == Leading::cancel;
      auto* button = new QPushButton(cancel ? QStringLiteral("Cancel") : QStringLiteral("Close"));
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this] { finishAndClose(false); });
      leading_ = button;
      break;
    }
    case Leading::writingNotice:
    {
      auto* notice = secondary(QStringLiteral("Cancel isn’t available while the reader is being written."),
                               TextStyle::callout);
      // label() turns wrapping on; the notice is meant to stay on one line beside the buttons.
      notice->setWordWrap(false);
      leading_ = notice;
    }
      break;
    case Leading::nothing:
      break;
  }
  if (leading_) {
    footer_->insertWidget(0, leading_);
    leading_->show();
  }
  goBack_->setVisible(showsGoBack(session_));
  const PrimaryButton button = installwindow::primaryButton(session_);
  // A name from data keeps its ampersands.
  primary_->setText(QString(button.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
  primary_->setEnabled(button.enabled);
}

void InstallWindow::refreshProgress() {
  // Most steps have no progress bar, and progress signals and page rebuilds both lead here, so
  // missing widgets are a normal case.
  if (!progressBar_ || !progressLabel_) return;
  // The bar runs from 0 to 1000, which moves more smoothly than whole percents: 0.4567 becomes
  // 456.
  progressBar_->setValue(static_cast<int>(session_.progress() * 1000));
  if (session_.step() == Step::write) {
    progressLabel_->setText(QStringLiteral("Writing %1%, then reading each part back.").arg(percent(session_.progress())));
  } else {
    // Until the reader's identity is known, 16 MB stands in for its size. A progress of 0.25 then
    // reads "Reading 4.0 of 16 MB".
    const double size = session_.identity() ? static_cast<double>(session_.identity()->flashMB) : 16.0;
    progressLabel_->setText(QStringLiteral("Reading %1 of %2 MB. Nothing is being written.")
                                .arg(QString::asprintf("%.1f", session_.progress() * size))
                                .arg(static_cast<qint64>(size)));
  }
}

// Builds the new page before the old one is taken away. Building also points the progress and name
// members at the new page's widgets, so later updates reach the visible ones.
void InstallWindow::refreshPage() {
  QWidget* page = makePage();
  page->setObjectName(QStringLiteral("installPage"));
  // The earlier page goes once control is back in the event loop: the change may come from
  // one of its own controls (the back-up toggle, a model card, a backup row), still inside
  // its click.
  if (QWidget* earlier = pageArea_->takeWidget()) {
    earlier->hide();
    earlier->deleteLater();
  }
  // setWidget() deletes at once whatever page the area still holds, which is why the earlier page
  // has to be taken out first. From here on the area owns the new page.
  pageArea_->setWidget(page);
  // A new bar starts empty and its label blank; this fills them without waiting for the next
  // progress signal.
  refreshProgress();
  const Illustration drawing = illustration(session_);
  illustration_->setLabel(drawing.label);
  illustration_->setHighlight(drawing.highlight);
}

QWidget* InstallWindow::makePage() {
  switch (session_.step()) {
    case Step::model: return modelPage();
    case Step::setupMode: return setupPage();
    case Step::identify: return identifyPage();
    case Step::backup: return backupPage();
    case Step::write: return writePage();
    case Step::firstStart: return firstStartPage();
  }
  // Keeps the result from being null for a value outside the enumerators, since refreshPage() uses
  // it unchecked.
  return new QWidget;
}

namespace {

// Gives a page its layout and heading. The layout belongs to the page, and the builders add their
// rows below the heading in the order in which they should appear.
QVBoxLayout* pageColumn(QWidget* page, const QString& heading) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  column->addWidget(title(heading));
  return column;
}

// Adds nothing without a problem, so the page builders can call it unconditionally.
void addProblem(QVBoxLayout* column, const std::optional<QString>& problem) {
  if (problem) column->addWidget(new window::Callout(window::Callout::Kind::attention, *problem));
}

}  // namespace

// Shows the stored backups in restore mode and the model cards otherwise. The choice goes to the
// session, whose signal brings a new page with the selection drawn.
QWidget* InstallWindow::modelPage() {
  auto* page = new QWidget;
  if (session_.mode() == Mode::restore) {
    auto* column = pageColumn(page, QStringLiteral("Which backup?"));
    column->addWidget(restoreChoice());
    return page;
  }
  auto* column = pageColumn(page, QStringLiteral("Which reader is it?"));
  column->addWidget(secondary(QStringLiteral("vesk checks the hardware too, and stops if it doesn’t match.")));
  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  int index = 0;
  for (const auto& profile : library::DeviceProfile::all()) {
    auto* card = new ModelCard(profile, session_.chosenModel() == profile.id);
    // The id is copied into the handler, which runs long after the loop's variable is gone.
    connect(card, &QPushButton::clicked, this, [this, id = profile.id] { session_.setChosenModel(id); });
    // Fills two columns row by row: index 2, the third card, goes to row 1, column 0.
    grid->addWidget(card, index / 2, index % 2);
    ++index;
  }
  column->addLayout(grid);
  // Says why "Continue" stays disabled: primaryButton() needs an image as well as a known model.
  if (!session_.image()) {
    column->addWidget(secondary(QStringLiteral("This copy of vesk carries no firmware for this reader.")));
  }
  // The backup source may be an empty function, and calling one throws, so it is tested first.
  // Without a stored backup there is nothing to put back and no link.
  if (backups_ && !backups_().empty()) {
    auto* putBack = new QPushButton(QStringLiteral("Put Back a Reader’s Earlier Firmware…"));
    putBack->setFlat(true);
    putBack->setAutoDefault(false);
    putBack->setStyleSheet(QStringLiteral("color: palette(highlight); text-align: left"));
    connect(putBack, &QPushButton::clicked, this, [this] {
      // Asks the session again at the click, so that the mode changes only on an install's first
      // step.
      if (session_.mode() == Mode::install && session_.step() == Step::model) session_.setMode(Mode::restore);
    });
    column->addWidget(putBack, 0, Qt::AlignLeft);
  }
  return page;
}

// Lists the stored backups, read afresh for each page. Without a backup source the list is empty,
// and the way back to installing still appears.
QWidget* InstallWindow::restoreChoice() {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(secondary(QStringLiteral("Each backup is the whole internal memory of one reader, from before vesk "
                                             "was installed on it. It goes back only onto that same reader.")));
  const auto& chosen = session_.restoreFrom();
  for (const FirmwareBackupRecord& record : backups_ ? backups_() : std::vector<FirmwareBackupRecord>{}) {
    // Compares ids, because the records come from a new list on each build.
    const bool selected = chosen && chosen->id == record.id;
    auto* row = new BackupRow(selected);
    row->setObjectName(record.id);
    row->setAccessibleName(restoreRowTitle(record));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 10, 10, 10);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(label(restoreRowTitle(record), window::textFont(TextStyle::body, QFont::DemiBold)));
    words->addWidget(secondary(restoreRowDetail(record), TextStyle::caption));
    line->addLayout(words, 1);
    if (selected) line->addWidget(label(QStringLiteral("✔"), window::textFont(TextStyle::body),
                                        paletteColor(PaletteColor::green)));
    // Runs after the last label is added, so the tick lets clicks through to the row as well.
    for (QLabel* l : row->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The handler keeps its own copy of the record, since the list it came from is gone once the
    // loop ends.
    connect(row, &QPushButton::clicked, this, [this, record] { session_.setRestoreFrom(record); });
    column->addWidget(row);
  }
  auto* instead = new QPushButton(QStringLiteral("Install vesk Instead"));
  instead->setFlat(true);
  instead->setAutoDefault(false);
  instead->setStyleSheet(QStringLiteral("color: palette(highlight); text-align: left"));
  connect(instead, &QPushButton::clicked, this, [this] {
    if (session_.mode() != Mode::install) session_.setMode(Mode::install);
  });
  column->addWidget(instead, 0, Qt::AlignLeft);
  return list;
}

// Everything here depends on the session's target model, which in a restore is the backup's. The
// waiting line and the problem are separate, so both can show at once.
QWidget* InstallWindow::setupPage() {
  auto* page = new QWidget;
  auto* column = pageColumn(page, setupTitle(session_));
  auto* rows = new QVBoxLayout;
  rows->setSpacing(10);
  int n = 0;
  for (const QString& text : setupInstructions(session_)) {
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new Badge(++n), 0, Qt::AlignTop);
    // Rich text is needed for the bold words; setupInstructions() has already escaped the model
    // name.
    line->addWidget(label(text, window::textFont(TextStyle::body), std::nullopt, Qt::RichText), 1);
    rows->addLayout(line);
  }
  column->addLayout(rows);
  if (session_.waiting())
    column->addWidget(waitingLine(QStringLiteral("Waiting for the reader in setup mode…")));
  addProblem(column, session_.problem());
  column->addWidget(new window::Callout(
      window::Callout::Kind::neutral,
      QStringLiteral("vesk can save the firmware now on the reader to a file first, to put it back exactly as "
                     "it is. It’s optional: other firmware can be reinstalled with its own installer.")));
  auto* disclose = new QToolButton;
  disclose->setText(QStringLiteral("Reader not detected?"));
  disclose->setCheckable(true);
  disclose->setArrowType(Qt::RightArrow);
  disclose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  disclose->setAutoRaise(true);
  auto* help = secondary(notDetectedHelp(session_), TextStyle::callout);
  help->setContentsMargins(0, 4, 0, 0);
  // The help starts closed on each new page, so a rebuild folds it up again.
  help->hide();
  connect(disclose, &QToolButton::toggled, help, [disclose, help](bool open) {
    disclose->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    help->setVisible(open);
  });
  column->addWidget(disclose);
  column->addWidget(help);
  return page;
}

// Has three forms: no verdict yet, a refusal, and an accepted reader. The two early returns leave
// the rest of the method with an accepted one.
QWidget* InstallWindow::identifyPage() {
  auto* page = new QWidget;
  const auto& verdict = session_.verdict();
  if (!verdict) {
    auto* column = pageColumn(page, QStringLiteral("Identifying…"));
    addProblem(column, session_.problem());
    return page;
  }
  if (const auto* refused = std::get_if<firmware::Allowlist::Refused>(&*verdict)) {
    auto* column = pageColumn(page, QStringLiteral("vesk won’t install on this reader"));
    column->addWidget(new window::Callout(window::Callout::Kind::attention, refused->message));
    // A refusal may come with models to choose from. Without them the message stands alone, with
    // nothing to pick and no second check.
    if (!refused->choices.empty()) {
      auto* picker = new QHBoxLayout;
      picker->addWidget(label(QStringLiteral("This reader is"), window::textFont(TextStyle::body)));
      auto* box = new QComboBox;
      for (const auto& choice : refused->choices) {
        box->addItem(choice.name, choice.id);
        // The box is filled and set before its signal is connected, so building the page doesn't
        // itself write a model to the session.
        if (choice.id == session_.chosenModel()) box->setCurrentIndex(box->count() - 1);
      }
      connect(box, &QComboBox::currentIndexChanged, this,
              [this, box](int i) { session_.setChosenModel(box->itemData(i).toString()); });
      picker->addWidget(box);
      picker->addStretch(1);
      column->addLayout(picker);
      auto* again = new QPushButton(QStringLiteral("Check Again"));
      again->setAutoDefault(false);
      // Looks for the reader again, this time with whatever model the box has set.
      connect(again, &QPushButton::clicked, this, [this] { session_.lookForReader(); });
      column->addWidget(again, 0, Qt::AlignLeft);
    }
    return page;
  }
  // std::get throws if the verdict holds another alternative, so the refusal has to be dealt with
  // before this line.
  const auto& ok = std::get<firmware::Allowlist::Ok>(*verdict);
  const bool restore = session_.mode() == Mode::restore;
  auto* column = pageColumn(page, restore ? QStringLiteral("This is the reader the backup came from")
                                          : QStringLiteral("This is an ") + ok.profile.name);
  if (const auto& identity = session_.identity()) {
    QString text = QStringLiteral("%1 with %2 MB of flash").arg(identity->chip).arg(identity->flashMB);
    text += restore ? QStringLiteral(", MAC ") + identity->mac
                    : QStringLiteral(", which matches the %1.").arg(shortName(session_));
    column->addWidget(checked(text));
  }
  // The backup choice belongs to installing; a restore goes straight on to its confirmation.
  if (!restore) {
    auto* group = new QVBoxLayout;
    group->setSpacing(4);
    auto* toggle = new QCheckBox(QStringLiteral("Back up the current firmware first"));
    toggle->setChecked(session_.backUpFirst());
    // The toggle changes what the footer offers next: "Back Up the Firmware" when on, "Write
    // vesk…" when off. It is connected after the first setChecked(), so showing the stored choice
    // doesn't set it again.
    connect(toggle, &QCheckBox::toggled, this, [this](bool on) { session_.setBackUpFirst(on); });
    group->addWidget(toggle);
    const qint64 flash = session_.identity() ? session_.identity()->flashMB : 16;
    auto* note = secondary(QStringLiteral("Everything in the reader’s internal memory, %1 MB, saved to a file you "
                                          "keep. It takes about two minutes, and Recovery can put it back.")
                               .arg(flash),
                           TextStyle::callout);
    note->setContentsMargins(20, 0, 0, 0);
    group->addWidget(note);
    column->addLayout(group);
    column->addWidget(secondary(
        QStringLiteral("The microSD card is separate: copy it yourself if it holds anything you need.")));
  }
  return page;
}

// Whether the session has a backup record decides between the progress bar and the result. A
// problem is shown below either of them.
QWidget* InstallWindow::backupPage() {
  auto* page = new QWidget;
  const bool done = session_.backup().has_value();
  auto* column = pageColumn(page, done ? QStringLiteral("Firmware backed up")
                                       : QStringLiteral("Backing up the current firmware"));
  if (!done) {
    addProgress(column);
  } else {
    QString saved = QStringLiteral("Saved in vesk’s library.");
    const auto& copy = session_.savedCopy();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Names the Downloads folder only if the copy lies directly in it. Both sides are made
    // absolute so that they compare as the same kind of path; a copy elsewhere, or no copy, leaves
    // the plain library sentence.
    if (copy && !downloads.isEmpty() && QFileInfo(*copy).absolutePath() == QFileInfo(downloads).absoluteFilePath()) {
      // The file name goes into rich text and is escaped, so a character such as "<" in it shows
      // as typed.
      saved = QStringLiteral("Saved in vesk’s library and in <span style=\"font-family: monospace\">Downloads ▸ "
                             "%1</span>.")
                  .arg(QFileInfo(*copy).fileName().toHtmlEscaped());
    }
    column->addWidget(label(QStringLiteral("✔ ") + saved, window::textFont(TextStyle::body),
                            paletteColor(PaletteColor::green), Qt::RichText));
    if (session_.verified()) {
      column->addWidget(checked(QStringLiteral("The saved file is complete and matches the reader. Keep a copy "
                                               "somewhere other than this computer.")));
    } else {
      column->addWidget(secondary(QStringLiteral("To be sure it’s complete, choose <b>Check the Saved File</b>: "
                                                 "vesk reads the file back and compares it with the reader."),
                                  TextStyle::body, Qt::RichText));
    }
  }
  addProblem(column, session_.problem());
  return page;
}

// Creates the widgets empty and remembers them in the members; refreshPage() fills them once the
// page is in place.
void InstallWindow::addProgress(QVBoxLayout* column) {
  progressBar_ = new QProgressBar;
  progressBar_->setRange(0, 1000);
  progressBar_->setTextVisible(false);
  progressLabel_ = secondary(QString(), TextStyle::callout);
  column->addWidget(progressBar_);
  column->addWidget(progressLabel_);
}

QWidget* InstallWindow::writePage() {
  auto* page = new QWidget;
  const bool restore = session_.mode() == Mode::restore;
  auto* column = pageColumn(page, restore ? QStringLiteral("Putting back its firmware")
                                          : QStringLiteral("Writing vesk ") + versionText(session_));
  addProgress(column);
  column->addWidget(new window::Callout(
      window::Callout::Kind::neutral,
      restore || session_.verified()
          ? QStringLiteral("Keep the reader plugged in. If the cable comes out, nothing is lost: the reader still "
                           "starts in setup mode, and your backup is safe.")
          : QStringLiteral("Keep the reader plugged in. If the cable comes out, the reader still starts in setup "
                           "mode, and vesk can be written again.")));
  addProblem(column, session_.problem());
  return page;
}

// A restore ends here without a health check. An install first waits for the reader to answer and
// then, once healthy, asks for a name.
QWidget* InstallWindow::firstStartPage() {
  auto* page = new QWidget;
  if (session_.mode() == Mode::restore) {
    auto* column = pageColumn(page, QStringLiteral("Its firmware is back"));
    column->addWidget(label(QStringLiteral("The reader restarted into the firmware it had before vesk. Its backup "
                                           "stays in vesk’s library."),
                            window::textFont(TextStyle::body)));
    return page;
  }
  const QString name = shortName(session_);
  if (!session_.healthy()) {
    auto* column = pageColumn(page, QStringLiteral("Restart the reader"));
    column->addWidget(label(QStringLiteral("If the reader hasn’t restarted on its own, unplug it and plug it in "
                                           "again, without holding any key. vesk checks that the same reader comes "
                                           "back running vesk."),
                            window::textFont(TextStyle::body)));
    column->addWidget(waitingLine(QStringLiteral("Waiting for vesk to answer…")));
    return page;
  }
  auto* column = pageColumn(page, QStringLiteral("vesk is running on your ") + name);
  // The last eight characters are enough to tell two readers apart at a glance:
  // "aa:bb:cc:dd:ee:ff" gives "dd:ee:ff".
  const QString mac = session_.identity() ? session_.identity()->mac.right(8) : QString();
  column->addWidget(checked(QStringLiteral("The same %1 (%2) restarted into vesk %3 and answered.")
                                .arg(name, mac, versionText(session_))));
  auto* group = new QVBoxLayout;
  group->setSpacing(4);
  group->addWidget(label(QStringLiteral("Reader name"), window::textFont(TextStyle::body)));
  auto* field = new QLineEdit(session_.name());
  field->setObjectName(QStringLiteral("readerName"));
  // Remembered so that a name arriving later can be put into this field without a rebuild.
  nameField_ = field;
  field->setMaximumWidth(260);
  // textEdited reports typing but not setText(), so a name that comes from the session isn't sent
  // back to it.
  connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { session_.setName(text); });
  group->addWidget(field);
  group->addWidget(secondary(QStringLiteral("Shown wherever vesk names it, so two readers can’t be mixed up."),
                             TextStyle::caption));
  column->addLayout(group);
  return page;
}

// Works out the action at the moment of the press instead of storing it with the button, so it
// follows the session's present state.
void InstallWindow::press() {
  switch (installwindow::primaryButton(session_).action) {
    case Primary::none: break;
    case Primary::lookForReader: session_.lookForReader(); break;
    case Primary::confirm: confirm(); break;
    // A press while a task is still running is ignored, so a backup doesn't start twice; the check
    // of the saved file has the same guard.
    case Primary::backUp: if (!session_.hasTask()) session_.backUp(); break;
    case Primary::checkSavedFile: if (!session_.hasTask()) session_.checkSavedFile(); break;
    case Primary::done: finishAndClose(false); break;
    case Primary::finish: finishAndClose(true); break;
    case Primary::waitAgain: session_.waitAgain(); break;
  }
}

void InstallWindow::confirm() {
  // One question at a time: a second press while the box is open changes nothing.
  if (confirmation_) return;
  // The write starts from the box's confirm button. The texts are fixed when it opens and don't
  // follow later changes of the session.
  confirmation_ = openWriteConfirmation(this, confirmation(session_), [this] { session_.write(); });
}

// The session is told first, because the dismiss function may close the window. Only the "Open"
// button of a healthy install passes true; Cancel, Close, Escape and a restore's "Done" end with
// close().
void InstallWindow::finishAndClose(bool finish) {
  if (finish) session_.finish();
  else session_.close();
  if (dismiss_) dismiss_();
}

}  // namespace vesk::installwindow
