/*
 * Shows a panel where a person drafts a book's type size, margins and footer, chooses how far the
 * change reaches, and applies or resets it. The controls keep no truth of their own: a click
 * builds a changed draft or names a scope and hands it to the caller's actions, and the panel
 * shows the outcome when setInputs comes round with new inputs. setInputs refreshes the texts,
 * marks, visibility and colours, then the result callout, and last measures the body, since its
 * height depends on all of these. The same path runs again when the appearance changes. Free
 * functions supply the wording and the small drawings.
 */
#include "vesk/appearance/appearance_controls.h"

#include "vesk/shell/app_model.h"
#include "vesk/shell/scene_window.h"
#include "vesk/window/appearance.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/callout.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"
#include "vesk/window/status_glyph.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>

namespace vesk::appearance {

using Footer = AppearanceSettings::Footer;
using Margins = AppearanceSettings::Margins;
using window::PaletteColor;

namespace {

// setInputs pairs footers_[i] with footers[i], while footerOption takes the enum's own value as
// the index, so this order has to follow the enum's.
constexpr std::array<Footer, 3> footers{Footer::page, Footer::hairline, Footer::none};
// The margin tiles are made in this order and setInputs compares them by the same index; a change
// of order here moves both together.
constexpr std::array<Margins, 3> marginCases{Margins::narrow, Margins::medium, Margins::wide};

// Asked for at each use rather than kept, so that a repaint or a new setInputs after a change of
// appearance picks up the current green.
QColor accent() { return window::paletteColor(PaletteColor::green); }

// Secondary text, tinted again whenever the appearance changes.
void tintSecondary(QWidget* label) {
  // The property is how setInputs finds the labels to tint again; a label coloured without it
  // would keep the old appearance's colour.
  label->setProperty("secondaryText", true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, window::secondaryColor());
  label->setPalette(palette);
}

// A rounded, tinted box behind a row of content.
class WashBox : public QWidget {
 public:
  explicit WashBox(QWidget* parent = nullptr) : QWidget(parent) {}
  // An absent fill or border isn't drawn at all, so a box can have either, both or neither.
  void setColors(std::optional<PaletteColor> fill, std::optional<QColor> border) {
    fill_ = fill;
    border_ = border;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (fill_) {
      p.setPen(Qt::NoPen);
      p.setBrush(window::paletteColor(*fill_));
      p.drawRoundedRect(r, 8, 8);
    }
    if (border_) {
      p.setPen(QPen(*border_, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r, 8, 8);
    }
  }

 private:
  std::optional<PaletteColor> fill_;
  std::optional<QColor> border_;
};

// One "Apply To" choice: a radio mark, a title and a wrapping detail; the whole row clicks.
class ScopeRow final : public WashBox {
 public:
  // The row holds no chosen state. A click or Space calls `choose`, and the mark moves when
  // setInputs presents the rows again.
  ScopeRow(std::function<void()> choose, QWidget* parent) : WashBox(parent), choose_(std::move(choose)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    mark_ = new QLabel(this);
    mark_->setFixedSize(16, 16);
    row->addWidget(mark_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    // Titles carry book and reader names, so any markup in them must show as typed instead of
    // being read as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(window::textFont(window::TextStyle::body));
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    detail_->setFont(window::textFont(window::TextStyle::caption));
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  // Sets everything that depends on the choice or the appearance, colours included, so it has to
  // be called again after either changes. The spoken name joins title and detail and says ",
  // selected" in words, because the mark is just a picture.
  void present(const QString& title, const QString& detail, bool chosen) {
    title_->setText(title);
    detail_->setText(detail);
    tintSecondary(detail_);
    const QColor markColor = chosen ? accent() : window::secondaryColor();
    mark_->setPixmap(window::icons::pixmap(chosen ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                                           14, markColor, devicePixelRatioF()));
    QColor line = window::paletteColor(PaletteColor::green);
    line.setAlphaF(0.4);
    setColors(chosen ? std::optional(PaletteColor::greenWash) : std::nullopt,
              chosen ? line : window::paletteColor(PaletteColor::line));
    setAccessibleName(title + QStringLiteral(". ") + detail + (chosen ? QStringLiteral(", selected") : QString()));
  }

 protected:
  // Accepting the press makes this row the one that gets the release; QWidget's own handler would
  // pass the press on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The choice is made on release and inside the row, so dragging off before letting go cancels
    // it.
    if (rect().contains(event->position().toPoint())) choose_();
  }
  // Chosen from the keyboard as a radio button is; Return is left to the default button.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space)
      choose_();
    else
      WashBox::keyPressEvent(event);
  }
  // The focus ring is painted from hasFocus(), so both gaining and losing the focus need a
  // repaint.
  void focusInEvent(QFocusEvent* event) override {
    WashBox::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    WashBox::focusOutEvent(event);
    update();
  }
  void paintEvent(QPaintEvent* event) override {
    WashBox::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted after the box, and drawn inwards, so that the ring covers the border and isn't
    // clipped by the widget's edge.
    window::paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 7, palette());
  }

 private:
  std::function<void()> choose_;
  QLabel* mark_;
  QLabel* title_;
  QLabel* detail_;
};

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(window::textFont(window::TextStyle::body, QFont::DemiBold));
  tintSecondary(label);
  return label;
}

QLabel* secondaryLabel(const QString& text, window::TextStyle style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(window::textFont(style));
  tintSecondary(label);
  return label;
}

}  // namespace

// When the reader's name is just the device's own name, the model alone is said. Otherwise both
// are: a reader called Desk of model Mini gives "set for Desk (Mini)."
QString controlsSubtitle(const library::ReaderProfile& profile) {
  if (profile.name == profile.device.name)
    return QStringLiteral("Times, vesk’s hand-tuned type, set for the ") + profile.model + u'.';
  return QStringLiteral("Times, vesk’s hand-tuned type, set for ") + profile.name + QStringLiteral(" (") +
         profile.model + QStringLiteral(").");
}

QString statusText(bool changed) {
  return changed ? QStringLiteral("Previewing a draft. Nothing changes until you apply it.")
                 : QStringLiteral("Showing the applied appearance.");
}

// Without a reader there is no name to add, so the book's title stands alone. The reader and
// future cases don't look at hasReader.
QString scopeTitle(ApplyScope scope, const ControlsInputs& inputs) {
  switch (scope) {
    case ApplyScope::book:
      return inputs.hasReader ? inputs.bookTitle + QStringLiteral(" on ") + inputs.profile.name : inputs.bookTitle;
    case ApplyScope::reader:
      return QStringLiteral("Every book on ") + inputs.profile.name;
    case ApplyScope::future:
      return QStringLiteral("Books you add from now on");
  }
  return {};
}

QString scopeDetail(ApplyScope scope, const ControlsInputs& inputs) {
  switch (scope) {
    case ApplyScope::book:
      return QStringLiteral("A new copy is prepared for this book only.");
    case ApplyScope::reader:
      // Exactly 1 takes the singular; 0 falls to the plural, as "0 books get new copies."
      return inputs.profile.bookCount == 1
                 ? QStringLiteral("1 book gets a new copy. It stays readable until its replacement goes on.")
                 : QString::number(inputs.profile.bookCount) +
                       QStringLiteral(" books get new copies. Each stays readable until its replacement goes on.");
    case ApplyScope::future:
      // The model's default reaches every book without a row of its own, not only new ones.
      return QStringLiteral("For every ") + inputs.profile.model +
             QStringLiteral(". Books without their own appearance change too.");
  }
  return {};
}

// The button names the extent of what it will do: a count of 1 gives "Apply to 1 Book", 12 gives
// "Apply to 12 Books", and 0 "Apply to 0 Books".
QString applyTitle(ApplyScope scope, const library::ReaderProfile& profile) {
  switch (scope) {
    case ApplyScope::book:
      return QStringLiteral("Apply to This Book");
    case ApplyScope::reader:
      return QStringLiteral("Apply to ") + QString::number(profile.bookCount) +
             (profile.bookCount == 1 ? QStringLiteral(" Book") : QStringLiteral(" Books"));
    case ApplyScope::future:
      return QStringLiteral("Save as Default for New Books");
  }
  return {};
}

// "applied" follows the applied settings and not the draft, so it stays on its option while the
// person tries another.
QString footerText(Footer footer, const AppearanceSettings& applied) {
  const QString text = footer == Footer::page       ? QStringLiteral("Page of the chapter")
                       : footer == Footer::hairline ? QStringLiteral("Progress hairline")
                                                    : QStringLiteral("Nothing");
  return footer == applied.footer ? text + QStringLiteral("  ·  applied") : text;
}

QString marginsText(Margins margins) {
  QString raw = library::PrepareOptions::rawText(margins);
  // An empty text has no first letter to raise, and indexing it would be out of range.
  if (!raw.isEmpty()) raw[0] = raw[0].toUpper();
  return raw;
}

// Leaves the reader scope out when there is no reader. Whether there is a book isn't known here;
// setInputs drops the book's row itself.
std::vector<ApplyScope> offeredScopes(bool hasReader) {
  if (hasReader) return {ApplyScope::book, ApplyScope::reader, ApplyScope::future};
  return {ApplyScope::book, ApplyScope::future};
}

// In the units of the 36-wide glyph below: the insets 2, 5 and 8 leave lines of 32, 26 and 20.
double marginInset(Margins margins) {
  return margins == Margins::narrow ? 2 : margins == Margins::medium ? 5 : 8;
}

// Draws a page of four text lines centred in `within`. The painter's state is saved and restored
// because the caller goes on drawing with it.
void paintMarginGlyph(QPainter& painter, const QRectF& within, double inset) {
  const QRectF frame(within.center() - QPointF(18, 14), QSizeF(36, 28));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(frame, QColor(255, 255, 255, 153));
  painter.setPen(Qt::NoPen);
  painter.setBrush(window::einkInk());
  const double width = frame.width() - 2 * inset;
  // Four bars 2 high with three gaps of 3 make 17, so the first starts 8.5 above the centre and
  // each next one 5 lower.
  const double top = frame.center().y() - (4 * 2 + 3 * 3) / 2.0;
  for (int i = 0; i < 4; ++i) {
    // The last line is shorter, like the end of a paragraph, but never longer than the lines above
    // it.
    const double w = i == 3 ? std::min(14.0, width) : width;
    painter.drawRoundedRect(QRectF(frame.left() + inset, top + i * 5, w, 2), 1, 1);
  }
  painter.restore();
}

// The sidebar moves only when a reader is in focus; the window is brought forward either way.
// Top-level windows include ones that aren't scenes, hence the cast, and the first scene whose id
// begins with "main" ends the search.
void showTheReader(shell::AppModel& model) {
  if (const auto id = model.focusedReaderID()) model.setSidebar(library::SidebarItem::ofReader(*id));
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* frame = qobject_cast<shell::SceneWindow*>(top);
    if (frame && frame->sceneId().startsWith(QStringLiteral("main"))) {
      frame->show();
      frame->raise();
      frame->activateWindow();
      break;
    }
  }
}

// The members are read from here on: the parameters have been moved from. A size tile starts with
// an empty label, which setInputs fills in.
OptionTile::OptionTile(QString label, Preview preview, QWidget* parent)
    : QAbstractButton(parent), label_(std::move(label)), preview_(std::move(preview)) {
  setAccessibleName(label_);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Goes through setMarks so that the spoken name is rebuilt from the new label and keeps its ",
// applied".
void OptionTile::setLabel(const QString& label) {
  label_ = label;
  setMarks(selected_, applied_);
}

void OptionTile::setMarks(bool selected, bool applied) {
  selected_ = selected;
  applied_ = applied;
  setAccessibleName(applied ? label_ + QStringLiteral(", applied") : label_);
  update();
}

QSize OptionTile::sizeHint() const {
  // The tile's part of this height is what tileRect leaves: 49 + 6 + 2 less its own 6 + 8 gives a
  // tile about 43 high, whatever the caption's height.
  return {60, 49 + 6 + QFontMetrics(window::textFont(window::TextStyle::caption)).height() + 2};
}

// Narrower but no lower: four tiles at 44 with three gaps of 6 need 194, so the size row still
// fits a slim panel.
QSize OptionTile::minimumSizeHint() const { return {44, sizeHint().height()}; }

QRectF OptionTile::tileRect() const {
  const double labelHeight = QFontMetricsF(window::textFont(window::TextStyle::caption)).height();
  // Room is kept around the tile for the focus ring, apart from the selection's.
  return {4, 4, width() - 8.0, height() - labelHeight - 6 - 8};
}

QRectF OptionTile::markRect() const {
  const QRectF tile = tileRect();
  // A 6 by 6 mark, 4 in from the tile's top and right. In a widget 60 wide the tile ends at 56, so
  // the mark runs from 46 to 52.
  return {tile.right() - 4 - 6, tile.top() + 4, 6, 6};
}

QString OptionTile::helpAt(const QPointF& point) const {
  // The mark with its padding answers, so the small glyph is easy to point at.
  return applied_ && markRect().adjusted(-4, -4, 4, 4).contains(point) ? QStringLiteral("Applied") : QString();
}

bool OptionTile::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = helpAt(help->pos());
    // An empty answer also takes down a tip still showing from the mark. The rectangle given to
    // showText is the area helpAt answers for, and the tip goes when the pointer leaves it.
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text, this, markRect().toAlignedRect().adjusted(-4, -4, 4, 4));
    return true;
  }
  return QAbstractButton::event(event);
}

void OptionTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.45);  // a choice that can't be made looks so
  const QFont caption = window::textFont(window::TextStyle::caption);
  const double labelHeight = QFontMetricsF(caption).height();
  const QRectF tile = tileRect();
  p.setPen(Qt::NoPen);
  p.setBrush(window::einkPaper());
  p.drawRoundedRect(tile, 6, 6);
  // The preview inherits this pen: the "Aa" of the size tiles sets a font but no colour.
  p.setPen(window::einkInk());
  preview_(p, tile);
  // The outlines come after the preview, so a brush left set would fill over it.
  p.setBrush(Qt::NoBrush);
  if (selected_) {
    p.setPen(QPen(accent(), 2.5));
    p.drawRoundedRect(tile.adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
  } else {
    p.setPen(QPen(window::paletteColor(PaletteColor::line), 1));
    p.drawRoundedRect(tile.adjusted(-0.5, -0.5, 0.5, 0.5), 6, 6);
  }
  if (applied_) {
    window::paintStatusGlyph(p, markRect(), library::CopyStatus::on, std::nullopt, window::Appearance::current().kind());
  }
  if (hasFocus()) window::paintFocusRing(p, tile.adjusted(-2.75, -2.75, 2.75, 2.75), 8, palette());
  // The label shrinks to 0.8 of its size before it is cut.
  QFont font = caption;
  const QRectF labelRect(0, height() - labelHeight - 2, width(), labelHeight);
  // A label that fits keeps the caption font. One that doesn't gets the smaller one, 10 pixels
  // becoming 8, with at least 1 so that the size stays valid, and is elided only if that is still
  // too wide.
  if (QFontMetricsF(font).horizontalAdvance(label_) > labelRect.width())
    font.setPixelSize(std::max(1, static_cast<int>(caption.pixelSize() * 0.8)));
  p.setFont(font);
  p.setPen(selected_ ? palette().color(QPalette::WindowText) : window::secondaryColor());
  p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter,
             QFontMetricsF(font).elidedText(label_, Qt::ElideRight, labelRect.width()));
}

// Builds every control once and leaves the values to setInputs. The setDraft, setScope, apply and
// reset actions are called without a check and so must be set; showReader may be empty.
AppearanceControls::AppearanceControls(Actions actions, QWidget* parent)
    : QScrollArea(parent), actions_(std::move(actions)) {
  // Its controls take the focus, and it scrolls to the one that has it: no stop of its own.
  setFocusPolicy(Qt::NoFocus);
  // The body is sized here: wrapped texts need their height for the panel's width.
  setWidgetResizable(false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(this);
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(18, 18, 18, 18);
  column_->setSpacing(20);

  // Header.
  auto* header = new QVBoxLayout;
  header->setSpacing(4);
  auto* title = new QLabel(QStringLiteral("Reading Appearance"), body);
  title->setFont(window::serifFont(24));
  subtitle_ = secondaryLabel({}, window::TextStyle::callout, body);
  header->addWidget(title);
  header->addWidget(subtitle_);
  column_->addLayout(header);

  // Status line.
  auto* statusBox = new WashBox(body);
  statusBox_ = statusBox;
  auto* statusRow = new QHBoxLayout(statusBox);
  statusRow->setContentsMargins(8, 8, 8, 8);
  statusRow->setSpacing(6);
  statusIcon_ = new QLabel(statusBox);
  statusIcon_->setFixedSize(14, 14);
  status_ = new QLabel(statusBox);
  status_->setWordWrap(true);
  status_->setFont(window::textFont(window::TextStyle::callout));
  statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
  statusRow->addWidget(status_, 1);
  column_->addWidget(statusBox);

  // Returns the box so that the caller can add its controls under the title. The title is the
  // box's first item, which the "Apply To" section relies on.
  auto section = [&](const QString& text) {
    auto* box = new QVBoxLayout;
    box->setSpacing(8);
    box->addWidget(sectionTitle(text, body));
    column_->addLayout(box);
    return box;
  };

  // Type size: steps 1 to 4; the smallest is never offered.
  auto* sizeRow = new QHBoxLayout;
  sizeRow->setSpacing(6);
  for (std::int64_t step = 1; step <= 4; ++step) {
    // The preview's size in pixels: steps 1 to 4 give 14, 17, 20 and 23.
    const double points = 3.0 * static_cast<double>(step) + 11;
    auto* tile = new OptionTile({}, [points](QPainter& p, const QRectF& r) {
      QFont font(QStringLiteral("Times"));
      font.setPixelSize(static_cast<int>(points));
      p.setFont(font);
      p.drawText(r, Qt::AlignCenter, QStringLiteral("Aa"));
    }, body);
    connect(tile, &QAbstractButton::clicked, this, [this, step] { edit([step](AppearanceSettings& s) { s.size = step; }); });
    // Step 1 sits at index 0, and setInputs adds the 1 back.
    sizes_.push_back(tile);
    sizeRow->addWidget(tile);
  }
  section(QStringLiteral("Type Size · x-height"))->addLayout(sizeRow);

  auto* marginRow = new QHBoxLayout;
  marginRow->setSpacing(6);
  for (Margins margins : marginCases) {
    const double inset = marginInset(margins);
    auto* tile = new OptionTile(marginsText(margins), [inset](QPainter& p, const QRectF& r) { paintMarginGlyph(p, r, inset); },
                                body);
    connect(tile, &QAbstractButton::clicked, this,
            [this, margins] { edit([margins](AppearanceSettings& s) { s.margins = margins; }); });
    margins_.push_back(tile);
    marginRow->addWidget(tile);
  }
  section(QStringLiteral("Margins"))->addLayout(marginRow);

  auto* footerBox = section(QStringLiteral("Footer"));
  auto* group = new QButtonGroup(this);
  for (Footer footer : footers) {
    auto* option = new QRadioButton(body);
    group->addButton(option);
    // clicked, not toggled: setInputs calls setChecked, which would otherwise come back as an edit
    // of the draft.
    connect(option, &QRadioButton::clicked, this,
            [this, footer] { edit([footer](AppearanceSettings& s) { s.footer = footer; }); });
    footers_.push_back(option);
    footerBox->addWidget(option);
  }

  auto* scopeBox = section(QStringLiteral("Apply To"));
  // Kept so that the title can be hidden together with its rows when there is no library.
  scopeTitle_ = scopeBox->itemAt(0)->widget();
  scopeBox->setSpacing(6);
  // All the rows are made here and setInputs shows the ones that apply. scopeRow uses the enum's
  // value as the index, so this order has to match the enum's.
  for (ApplyScope scope : {ApplyScope::book, ApplyScope::reader, ApplyScope::future}) {
    auto* row = new ScopeRow([this, scope] { actions_.setScope(scope); }, body);
    scopes_.push_back(row);
    scopeBox->addWidget(row);
  }

  // Kept as a member because fitBody turns this row into a column when the panel is narrow.
  auto* buttons = buttons_ = new QHBoxLayout;
  buttons->setSpacing(10);
  apply_ = new QPushButton(body);
  apply_->setDefault(true);
  apply_->setMinimumHeight(30);
  reset_ = new QPushButton(QStringLiteral("Reset to Applied"), body);
  reset_->setMinimumHeight(30);
  connect(apply_, &QPushButton::clicked, this, [this] { actions_.apply(); });
  connect(reset_, &QPushButton::clicked, this, [this] { actions_.reset(); });
  buttons->addWidget(apply_);
  buttons->addWidget(reset_);
  buttons->addStretch();
  column_->addLayout(buttons);
  // Return applies from anywhere in the window, while there is something to apply.
  auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WindowShortcut);
  connect(enter, &QShortcut::activated, this, [this] {
    if (apply_->isEnabled()) apply_->click();
  });

  // This note and the stretch after it must stay the column's last two items: rebuildResult counts
  // back from the end to put the callout above them.
  column_->addWidget(secondaryLabel(
      QStringLiteral("The composition is exact; the real panel’s contrast and refresh are best judged on the reader. "
                     "Turning pages here never moves your reading place."),
      window::TextStyle::caption, body));
  column_->addStretch();
  setWidget(body);
  body->installEventFilter(this);
  // Needs setWidget to have run, since setInputs looks for labels in the body. It fills the
  // controls from the default inputs until the caller gives real ones.
  setInputs(inputs_);
  connect(&window::Appearance::current(), &window::Appearance::changed, this, [this] { setInputs(inputs_); });
}

QRadioButton* AppearanceControls::footerOption(Footer footer) const {
  return footers_.at(static_cast<std::size_t>(footer));
}

QWidget* AppearanceControls::scopeRow(ApplyScope scope) const { return scopes_.at(static_cast<std::size_t>(scope)); }

// Changes a copy and passes on the whole draft, so one control can't lose what another has set.
// inputs_ stays as it is until setInputs brings the new draft back.
void AppearanceControls::edit(const std::function<void(AppearanceSettings&)>& change) {
  AppearanceSettings draft = inputs_.draft;
  change(draft);
  actions_.setDraft(draft);
}

// May be handed inputs_ itself, as on a change of appearance, so nothing here can assume that the
// values differ from the last ones.
void AppearanceControls::setInputs(const ControlsInputs& inputs) {
  inputs_ = inputs;
  const bool changed = inputs.changed();
  for (QLabel* label : widget()->findChildren<QLabel*>())
    if (label->property("secondaryText").toBool()) tintSecondary(label);
  subtitle_->setText(controlsSubtitle(inputs.profile));

  status_->setText(statusText(changed));
  if (changed) {
    QPalette rust;
    rust.setColor(QPalette::WindowText, window::paletteColor(PaletteColor::rust));
    status_->setPalette(rust);
  } else {
    status_->setPalette(QPalette());  // the window's own text colour, whatever the appearance
  }
  if (changed) {
    statusIcon_->setPixmap(window::icons::pixmap(QStringLiteral("pencil"), 13, window::paletteColor(PaletteColor::rust),
                                                 devicePixelRatioF()));
  } else {
    // Made in device pixels, 28 square at a ratio of 2, and drawn in units of 14, so the mark
    // stays sharp. The 8-wide glyph at 3 is centred.
    QPixmap glyph(QSize(14, 14) * devicePixelRatioF());
    glyph.setDevicePixelRatio(devicePixelRatioF());
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    window::paintStatusGlyph(p, QRectF(3, 3, 8, 8), library::CopyStatus::on, std::nullopt,
                             window::Appearance::current().kind());
    // The painter must let go of the pixmap before the label takes it.
    p.end();
    statusIcon_->setPixmap(glyph);
  }
  static_cast<WashBox*>(statusBox_)->setColors(changed ? PaletteColor::rustWash : PaletteColor::greenWash, std::nullopt);
  statusBox_->setAccessibleName(statusText(changed));

  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    const std::int64_t step = static_cast<std::int64_t>(i) + 1;
    const auto& labels = inputs.profile.sizeLabels;
    // The labels are indexed by step, so entry 0, the size not offered, is skipped. A list too
    // short for a step gives an empty label rather than a read past its end.
    const QString label = static_cast<std::size_t>(step) < labels.size() ? labels[static_cast<std::size_t>(step)] : QString();
    sizes_[i]->setLabel(label);
    // The two marks are independent: with 2 applied and 3 drafted, tile 2 carries the applied mark
    // and tile 3 the selection.
    sizes_[i]->setMarks(inputs.draft.size == step, inputs.applied.size == step);
  }
  for (std::size_t i = 0; i < margins_.size(); ++i)
    margins_[i]->setMarks(inputs.draft.margins == marginCases[i], inputs.applied.margins == marginCases[i]);
  for (std::size_t i = 0; i < footers_.size(); ++i) {
    footers_[i]->setText(footerText(footers[i], inputs.applied));
    // The group is exclusive, so unchecking its checked button has no effect; it gives way when
    // the drafted one is checked, whichever comes first in the loop.
    footers_[i]->setChecked(inputs.draft.footer == footers[i]);
  }
  // Without a library there is nothing to apply to: no choices and no Apply, and so no draft to
  // tell of.
  statusBox_->setVisible(inputs.library);
  for (QAbstractButton* option : sizes_) option->setEnabled(inputs.library);
  for (QAbstractButton* option : margins_) option->setEnabled(inputs.library);
  for (QAbstractButton* option : footers_) option->setEnabled(inputs.library);
  const auto offered = inputs.library ? offeredScopes(inputs.hasReader) : std::vector<ApplyScope>{};
  scopeTitle_->setVisible(inputs.library);
  for (ApplyScope scope : {ApplyScope::book, ApplyScope::reader, ApplyScope::future}) {
    auto* row = static_cast<ScopeRow*>(scopeRow(scope));
    // A library with neither reader nor book leaves just the row for future books. A hidden row
    // keeps its old texts, as it is presented again before it is next shown.
    const bool shown = std::find(offered.begin(), offered.end(), scope) != offered.end() &&
                       (scope != ApplyScope::book || inputs.hasBook);
    row->setVisible(shown);
    if (shown) row->present(scopeTitle(scope, inputs), scopeDetail(scope, inputs), inputs.scope == scope);
  }
  apply_->setText(applyTitle(inputs.scope, inputs.profile));
  apply_->setVisible(inputs.library);
  apply_->setEnabled(changed && inputs.library);
  // The prominent button: accent-filled while it can act.
  QPalette prominent = palette();
  // Starting from the panel's own palette each time is what takes the accent off again once the
  // draft matches what is applied.
  if (changed) {
    prominent.setColor(QPalette::Button, accent());
    prominent.setColor(QPalette::ButtonText, window::paletteColor(PaletteColor::card));
  }
  apply_->setPalette(prominent);
  reset_->setEnabled(changed);
  reset_->setVisible(inputs.library);
  // The callout comes before the measuring, so that its height is counted.
  rebuildResult();
  fitBody();
}

void AppearanceControls::fitBody() {
  QWidget* body = widget();
  if (!body) return;
  const int width = viewport()->width();
  // A long Apply title ("Save as Default for New Books") and Reset don't share a narrow
  // panel's line: Reset goes under it rather than clip both.
  const auto margins = column_->contentsMargins();
  // At a width of 340 the margins of 18 leave 304: buttons of 150 and 110 with the gap of 10 need
  // 270 and share the line, while 200 and 110 need 320 and are stacked.
  const bool side = apply_->sizeHint().width() + buttons_->spacing() + reset_->sizeHint().width() <=
                    width - margins.left() - margins.right();
  buttons_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // In a column a button would stretch to the full width; aligned left, it keeps its own.
  buttons_->setAlignment(apply_, side ? Qt::Alignment() : Qt::AlignLeft);
  buttons_->setAlignment(reset_, side ? Qt::Alignment() : Qt::AlignLeft);
  QLayout* layout = body->layout();
  // Settles the pending changes of text, visibility and direction first, so that the height below
  // is measured from the current layout.
  layout->activate();
  const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : body->sizeHint().height();
  // Never lower than the viewport: content of 500 in a view of 640 gets 640, the stretch taking
  // the rest, while 800 stays 800 and scrolls.
  body->resize(width, std::max(height, viewport()->height()));
}

void AppearanceControls::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitBody();
}

bool AppearanceControls::eventFilter(QObject* watched, QEvent* event) {
  // A child that changed its size (a callout added, a scope shown) asks the body for a new
  // layout; the body's height is ours to give, once that layout has settled.
  if (watched == widget() && event->type() == QEvent::LayoutRequest && !fitQueued_) {
    // Many requests in a row lead to one queued fitting. The flag is cleared as that call starts,
    // so a later request can queue another, and the event itself still goes on to its receiver.
    fitQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
      fitQueued_ = false;
      fitBody();
    }, Qt::QueuedConnection);
  }
  return QScrollArea::eventFilter(watched, event);
}

bool AppearanceControls::viewportEvent(QEvent* event) {
  // A scroll bar that comes or goes (the result callout making the body taller) narrows or
  // widens the viewport alone: the wrapped texts are measured again for the new width.
  const bool handled = QScrollArea::viewportEvent(event);
  // Measured after the base class has handled the resize.
  if (event->type() == QEvent::Resize) fitBody();
  return handled;
}

QSize AppearanceControls::sizeHint() const { return {340, 640}; }

void AppearanceControls::rebuildResult() {
  // An unchanged result keeps its callout, so a new draft or appearance doesn't rebuild it and
  // take the keyboard focus from its link.
  if (calloutText_ == inputs_.result) return;
  calloutText_ = inputs_.result;
  delete callout_;
  callout_ = nullptr;
  if (!inputs_.result) return;
  auto* text = new QLabel;
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  text->setFont(window::textFont(window::TextStyle::callout));
  // The result is escaped first: book and reader names are plain text.
  text->setText(inputs_.result->toHtmlEscaped() + QStringLiteral(" <a href=\"vesk://readers\">Show the Reader</a>"));
  // The link is an address inside the program: with this off, the label emits linkActivated
  // instead of handing it to the desktop.
  text->setOpenExternalLinks(false);
  text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(text, &QLabel::linkActivated, this, [this](const QString&) {
    if (actions_.showReader) actions_.showReader();
  });
  callout_ = new window::Callout(window::Callout::Kind::calm, text, widget());
  // Just above the closing note: with nine items in the column the note is at index 7, and the
  // callout takes that place.
  column_->insertWidget(column_->count() - 2, callout_);
}

}  // namespace vesk::appearance
