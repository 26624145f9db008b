/*
 * Shows one or two composed pages of a book on a painted reader, with a toolbar, a controls panel
 * and a floating page bar. Model signals that can change the book, target or place go to
 * reconsider, which starts a load when their combined key differs. The preview's signals and the
 * user's choices go to refresh, which copies the state into the widgets and ends in refreshStage,
 * where the pages are sized and filled. Loads are coroutines, so after waiting they check that the
 * window lives and that no newer load has replaced them. With no library open, a notice stands on
 * the page.
 */
#include "vesk/appearance/appearance_window.h"

#include "vesk/appearance/screen_density.h"
#include "vesk/library/device_profile.h"
#include "vesk/window/appearance.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"
#include "vesk/window/pill.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace vesk::appearance {

using window::PaletteColor;

namespace {

// The order of the toolbar's buttons. refresh pairs zooms_[i] with zoomCases[i], so both must keep
// the same order.
constexpr std::array<PreviewZoom, 4> zoomCases{PreviewZoom::fit, PreviewZoom::larger, PreviewZoom::pixels,
                                               PreviewZoom::actual};
// Sample page counts by text size step, falling as the step rises: step 0 gives 1310 and step 4
// gives 742.
constexpr std::array<int, 5> sampleCounts{1310, 1160, 1018, 884, 742};

// One string form for a target, such as "model:x3". It serves both as the reader picker's item
// data, which is split again at the colon, and as the middle part of taskKey.
QString targetText(const Target& target) {
  return (target.kind == Target::Kind::reader ? QStringLiteral("reader:") : QStringLiteral("model:")) + target.id;
}

// alpha runs from 0, fully clear, to 1, opaque.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// What a page without its bitmap says: the problem, the work under way, or the missing book.
class StatusOverlay final : public QWidget {
 public:
  explicit StatusOverlay(QWidget* parent) : QWidget(parent) {
    // The overlay covers the whole page, so the mouse has to pass through it to reach what lies
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spin_.setInterval(80);
    // Twelve steps of 30 degrees at 80 ms make one turn in 960 ms. The modulo keeps the angle
    // below 360.
    QObject::connect(&spin_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }
  enum class Shows { nothing, problem, working, choose };
  void present(Shows shows, const QString& problem) {
    shows_ = shows;
    problem_ = problem;
    if (shows == Shows::working) {
      // refresh can call this many times during one load. Starting a running timer again would
      // restart its interval, and frequent calls would then hold the spinner still.
      if (!spin_.isActive()) spin_.start();
    } else {
      spin_.stop();
    }
    // The words are painted rather than held in a label, so a screen reader can learn them only
    // from the accessible name.
    setAccessibleName(shows == Shows::problem   ? problem
                      : shows == Shows::working ? QStringLiteral("Setting the pages…")
                      : shows == Shows::choose  ? QStringLiteral("Choose a book to see its pages.")
                                                : QString());
    update();
  }
  Shows shows() const { return shows_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The hairline edge of the panel.
    p.setPen(QPen(QColor(0, 0, 0, 31), 0.5));
    // Half of the 0.5 pen falls on each side of the line, so an inset of 0.25 keeps the whole edge
    // inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    if (shows_ == Shows::nothing) return;
    p.setPen(window::einkInk());
    p.setFont(window::textFont(window::TextStyle::callout));
    const QRectF inner = QRectF(rect()).adjusted(24, 24, -24, -24);
    if (shows_ == Shows::working) {
      const QPointF centre = rect().center();
      // The ring is 16 wide and ends 6 above the centre, and the text starts 2 below it. Around a
      // centre of (100, 100) the ring spans 92 to 108 across and 78 to 94 down, with the words
      // from 102.
      const QRectF ring(centre.x() - 8, centre.y() - 22, 16, 16);
      p.setPen(QPen(withAlpha(window::einkInk(), 0.25), 2));
      p.drawEllipse(ring);
      p.setPen(QPen(window::einkInk(), 2, Qt::SolidLine, Qt::RoundCap));
      // Qt counts arcs in sixteenths of a degree, anticlockwise when positive. The minus sign
      // makes the quarter arc travel clockwise as angle_ grows.
      p.drawArc(ring, -angle_ * 16, 90 * 16);
      p.drawText(QRectF(inner.left(), centre.y() + 2, inner.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                 QStringLiteral("Setting the pages…"));
      return;
    }
    p.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap,
               shows_ == Shows::problem ? problem_ : QStringLiteral("Choose a book to see its pages."));
  }

 private:
  Shows shows_ = Shows::nothing;
  QString problem_;
  QTimer spin_;
  int angle_ = 0;
};

// The reader's bezel around one page, with its shadow.
class Bezel final : public QWidget {
 public:
  // Room kept around the bezel for its shadow. The layouts of the column and the stage subtract
  // these figures, so their spacings count from the painted bezel and not from this larger widget.
  static constexpr int shadowSide = 16, shadowBottom = 26;
  explicit Bezel(QWidget* parent) : QWidget(parent) {
    // Placeholder content, so that the page has something to hold until the first setContent.
    page_ = new EInkPage({library::ReaderProfile(*library::DeviceProfile::profile(QStringLiteral("x3")), std::nullopt, 0),
                          {}, 0.5, std::nullopt, std::nullopt, QStringLiteral("4 / 18"), false},
                         this);
    // Made after the page, because a later sibling is stacked above an earlier one.
    overlay_ = new StatusOverlay(this);
  }
  EInkPage* page() const { return page_; }
  StatusOverlay* overlay() const { return overlay_; }

  // Sizes everything from the page outwards. At scale 0.5 the padding is 11 and the corner radius
  // 13; at 0.3 they would be 6.6 and 7.8, so the floor of 10 holds for both. With padding 11, a
  // page of 240 by 400 gives a widget of 294 by 464: 22 for padding both ways, then 32 of shadow
  // room across and 42 down.
  void setContent(EInkPage::Content content) {
    padding_ = std::max(content.scale * 22, 10.0);
    radius_ = std::max(content.scale * 26, 10.0);
    // The scale is read above because content is moved from here. The page's geometry is read
    // below because the new content can change its size.
    page_->setContent(std::move(content));
    const int pad = static_cast<int>(std::lround(padding_));
    page_->move(shadowSide + pad, shadowSide + pad);
    overlay_->setGeometry(page_->geometry());
    setFixedSize(page_->width() + 2 * pad + 2 * shadowSide, page_->height() + 2 * pad + shadowSide + shadowBottom);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bezel = QRectF(rect()).adjusted(shadowSide, shadowSide, -shadowSide, -shadowBottom);
    // A soft shadow 10 below: black at 0.18 spread over about 16 points.
    p.setPen(Qt::NoPen);
    // Eight stacked layers, widest first, where layer i reaches i beyond the bezel on each side.
    // The weights 9 - i add up to 36, and 36 / 4.5 / 8 is 1, so the alphas sum to about 0.18 under
    // the bezel. Cut to whole numbers they run from 1 for the outermost layer to 10 for the
    // innermost. The lowest point is 10 + 8 = 18 below the bezel, within the 26 kept for it.
    for (int i = 8; i >= 1; --i) {
      const double grow = i * 2.0;
      p.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.18 / 8 * (9 - i) / 4.5)));
      p.drawRoundedRect(bezel.translated(0, 10).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius_ + grow / 2,
                        radius_ + grow / 2);
    }
    p.setBrush(window::paletteColor(PaletteColor::bezel));
    p.drawRoundedRect(bezel, radius_, radius_);
  }

 private:
  EInkPage* page_;
  StatusOverlay* overlay_;
  double padding_ = 10;
  double radius_ = 10;
};

// A picker whose chosen title, when longer than the picker is wide, ends in an ellipsis rather
// than being cut through a letter.
class TitlePicker final : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // This override replaces the combo box's own painting, so the placeholder for an empty choice
    // has to be set up here as well.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
      option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
      option.currentText = placeholderText();
    }
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Only the copy in the paint option is shortened. The item keeps its full title, and so does
    // the rest of the window.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

}  // namespace

// The line between the stage and the controls.
class Hairline final : public QWidget {
 public:
  explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), window::paletteColor(PaletteColor::line)); }
};

// The page bar's ground: a capsule of the window's card colour, slightly see-through.
class Capsule final : public QWidget {
 public:
  explicit Capsule(QWidget* parent) : QWidget(parent) {}
  // Ringed while the stage, whose arrow keys turn its pages, has the keyboard's focus.
  void setRinged(bool ringed) {
    // refresh of the look is needed only on a change, so repeated focus events cost no repaint.
    if (ringed == ringed_) return;
    ringed_ = ringed;
    update();
  }
  bool ringed() const { return ringed_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(window::paletteColor(PaletteColor::line), 1));
    p.setBrush(withAlpha(window::paletteColor(PaletteColor::card), 0.92));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (ringed_) {
      // The ring sits further in than the capsule's edge so that it is drawn wholly inside the
      // widget, and its radius is taken from its own height to keep the ends round.
      const QRectF ring = QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25);
      window::paintFocusRing(p, ring, ring.height() / 2, palette());
    }
  }

 private:
  bool ringed_ = false;
};

// One page shown: the bezel with the page, and its label with the draft's pill.
class PageColumn final : public QWidget {
 public:
  explicit PageColumn(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // 12 - 26 gives a spacing of -14. The bezel widget holds 26 of shadow room at its foot, so the
    // negative spacing brings the label to 12 below the painted bezel.
    column->setSpacing(12 - Bezel::shadowBottom);
    bezel_ = new Bezel(this);
    column->addWidget(bezel_, 0, Qt::AlignHCenter);
    auto* labels = new QHBoxLayout;
    labels->setSpacing(8);
    labels->addStretch();
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(window::textFont(window::TextStyle::callout));
    pill_ = new window::Pill(QStringLiteral("Draft"), window::Pill::Tone::rust, this);
    labels->addWidget(label_);
    labels->addWidget(pill_);
    labels->addStretch();
    column->addLayout(labels);
  }
  Bezel* bezel() const { return bezel_; }
  QWidget* pill() const { return pill_; }
  // The colour is set again on each call, so a change of the window's appearance reaches the label
  // through refresh.
  void setLabel(const QString& text, bool changed) {
    label_->setText(text);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, window::secondaryColor());
    label_->setPalette(palette);
    pill_->setVisible(changed);
  }

 private:
  Bezel* bezel_;
  QLabel* label_;
  window::Pill* pill_;
};

// The stage: the pages in a scroll view over the under-page colour, the page bar at its foot,
// and the arrow keys.
class Stage final : public QWidget {
 public:
  Stage(AppearanceWindow& window, QWidget* parent) : QWidget(parent), window_(window) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the content grow with the viewport, which gives the stretches around the row space to
    // centre the pages. Content larger than the viewport keeps its size and scrolls.
    scroll_->setWidgetResizable(true);
    // The scroll area must not take the focus, or the arrow keys would go to it and not to the
    // stage's keyPressEvent.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(content);
    // The bezels carry their shadows' room: the stage's measures count from the bezel itself.
    outer->setContentsMargins(40 - Bezel::shadowSide, 28 - Bezel::shadowSide, 40 - Bezel::shadowSide, 96);
    outer->addStretch();
    auto* row = new QHBoxLayout;
    // The gap is 36 - 32 = 4, because each of the two facing bezels already brings 16 of shadow
    // room. The painted bezels end up 36 apart, the figure previewScale counts with.
    row->setSpacing(36 - 2 * Bezel::shadowSide);
    row->addStretch();
    applied_ = new PageColumn(content);
    draft_ = new PageColumn(content);
    row->addWidget(applied_, 0, Qt::AlignTop);
    row->addWidget(draft_, 0, Qt::AlignTop);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();
    // The layout is in place before this call, as QScrollArea requires: a layout added afterwards
    // would leave the content unseen.
    scroll_->setWidget(content);

    // A child of the stage and not of the scrolled content, so it stays put while the pages scroll
    // beneath it.
    bar_ = new Capsule(this);
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(14, 8, 14, 8);
    barRow->setSpacing(6);
    previous_ = barButton(QStringLiteral("chevron.left"), QStringLiteral("Previous page (←)"), QStringLiteral("Previous page"));
    next_ = barButton(QStringLiteral("chevron.right"), QStringLiteral("Next page (→)"), QStringLiteral("Next page"));
    label_ = new QLabel(bar_);
    // Texts narrower than this leave the bar's width alone, so the arrows stay under the pointer
    // while the page number changes.
    label_->setMinimumWidth(150);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(window::textFont(window::TextStyle::body));
    auto* divider = new Hairline(bar_);
    divider->setFixedHeight(18);
    goTo_ = new QToolButton(bar_);
    goTo_->setText(QStringLiteral("Go To"));
    goTo_->setAutoRaise(true);
    goTo_->setPopupMode(QToolButton::InstantPopup);
    goTo_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    barRow->addWidget(previous_);
    barRow->addWidget(label_);
    barRow->addWidget(next_);
    barRow->addWidget(divider);
    barRow->addWidget(goTo_);
    QObject::connect(previous_, &QToolButton::clicked, this, [this] { window_.turnPage(-1); });
    QObject::connect(next_, &QToolButton::clicked, this, [this] { window_.turnPage(+1); });
  }

  PageColumn* applied() const { return applied_; }
  PageColumn* draft() const { return draft_; }
  QToolButton* goTo() const { return goTo_; }
  // Without pages to turn (no library, no book set yet) the bar's buttons are off, not live-looking.
  void setPaging(bool on) {
    for (QToolButton* button : {previous_, next_, goTo_}) button->setEnabled(on);
  }
  QLabel* pageLabel() const { return label_; }

  // Fit Page works its scale out from the whole stage, so the bars are kept off and take no room
  // from it. The other sizes can exceed the stage and need them.
  void setFitMode(bool fit) {
    const auto policy = fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    scroll_->setHorizontalScrollBarPolicy(policy);
    scroll_->setVerticalScrollBarPolicy(policy);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), window::paletteColor(PaletteColor::shelf));
  }
  // A new size changes the fitted scale but no other state, so refreshStage is enough and the
  // pickers and controls are left alone.
  void resizeEvent(QResizeEvent*) override {
    scroll_->setGeometry(rect());
    placeBar();
    window_.refreshStage();
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    bar_->setRinged(true);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    bar_->setRinged(false);
  }
  // Left and right turn the page and stop here. Other keys go to the base class, which lets them
  // travel on to the parent.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
      window_.turnPage(event->key() == Qt::Key_Left ? -1 : +1);
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 public:
  // The bar is resized first, because centring needs its final width. A bar of 300 by 40 on a
  // stage of 900 by 600 lands at x 300 and y 542, 18 above the foot. raise keeps it over the
  // scroll area.
  void placeBar() {
    bar_->adjustSize();
    bar_->move((width() - bar_->width()) / 2, height() - 18 - bar_->height());
    bar_->raise();
  }

 private:
  QToolButton* barButton(const QString& icon, const QString& help, const QString& name) {
    auto* button = new QToolButton(bar_);
    button->setIcon(window::icons::icon(icon));
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(name);
    // Clicking an arrow leaves the focus on the stage, so the arrow keys keep working afterwards.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
  }

  AppearanceWindow& window_;
  QScrollArea* scroll_;
  PageColumn* applied_;
  PageColumn* draft_;
  Capsule* bar_;
  QToolButton* previous_;
  QToolButton* next_;
  QLabel* label_;
  QToolButton* goTo_;
};

// Screen points per page pixel. The fixed sizes ignore the stage; Fit Page takes the smaller of
// the scales that fit across and down.
double previewScale(const ScaleInputs& in) {
  switch (in.zoom) {
    case PreviewZoom::fit: {
      // At least one page, so the division below is sound for a count of zero.
      const double n = std::max(in.pages, 1);
      // The 80 is the two side margins and 36 the gap between bezels. The 44 is the bezel's
      // padding of 22 on both sides, which scales with the page. For one page of 480 by 800 on a
      // stage of 1000 by 700, across is 920 / 524, about 1.76; with two pages it is 884 / 2 / 524,
      // about 0.84.
      const double across = (in.stage.width() - 80 - (n - 1) * 36) / n / (in.width + 44);
      // The 170 holds the margins of 28 above and 96 below and leaves 46 for the label. In the
      // same example down is 530 / 844, about 0.63, so the height decides the scale with one page
      // or two.
      const double down = (in.stage.height() - 170) / (in.height + 44);
      double scale = across;
      if (std::isfinite(down) && down < across) scale = down;
      // A stage smaller than its margins gives a negative scale, and a degenerate page size can
      // give one that isn't finite. Both end at the floor of 0.3.
      if (!std::isfinite(scale) || scale < 0.3) scale = 0.3;
      return scale;
    }
    case PreviewZoom::larger:
      return 0.95;
    case PreviewZoom::pixels:
      return in.pixelScale;
    case PreviewZoom::actual:
      // On a screen of 110 points per inch, a reader of 220 pixels per inch gives 0.5, so an inch
      // of the page covers an inch of the screen. An unknown density falls back to 1.
      return in.ppi > 0 ? in.pointsPerInch / in.ppi : 1.0;
  }
  return 1.0;
}

QString zoomText(PreviewZoom zoom) {
  switch (zoom) {
    case PreviewZoom::fit:
      return QStringLiteral("Fit Page");
    case PreviewZoom::larger:
      return QStringLiteral("Larger");
    case PreviewZoom::pixels:
      return QStringLiteral("1:1 Pixels");
    case PreviewZoom::actual:
      return QStringLiteral("Actual Size");
  }
  return {};
}

QString jumpText(Jump jump) {
  switch (jump) {
    case Jump::hardest:
      return QStringLiteral("Most Demanding Page");
    case Jump::opening:
      return QStringLiteral("Opening");
    case Jump::note:
      return QStringLiteral("A Note");
    case Jump::contents:
      return QStringLiteral("Contents");
    case Jump::last:
      return QStringLiteral("Last Page");
  }
  return {};
}

// Steps outside 0 to 4 are clamped before indexing: -1 reads the first count and 7 the last.
int sampleCount(std::int64_t step) { return sampleCounts[static_cast<std::size_t>(std::clamp<std::int64_t>(step, 0, 4))]; }

// The first match decides: the sample, then a note page, then a book with no pages yet, then a
// plain page. Rendered counts pages from 0, so page 0 of 18 reads "Page 1 of 18". Body counts are
// grouped by the locale, as in "Page 214 of 1,018" for the sample at step 2.
QString pageLabel(bool sample, const Rendered& page, int pageCount, const QLocale& locale) {
  if (sample) return QStringLiteral("Page 214 of ") + locale.toString(pageCount);
  if (page.notes)
    return QStringLiteral("Note page ") + QString::number(page.page + 1) + QStringLiteral(" of ") +
           QString::number(pageCount);
  if (pageCount == 0) return QStringLiteral("—");
  return QStringLiteral("Page ") + QString::number(page.page + 1) + QStringLiteral(" of ") + locale.toString(pageCount);
}

// Sizes are rounded to whole numbers, so 527.6 by 791.5 reads 528 × 792. The suffix marks the two
// sizes that follow the screen's density.
QString draftLabel(const library::ReaderProfile& profile, PreviewZoom zoom) {
  QString text = profile.name + QStringLiteral(" · ") + QString::number(std::lround(profile.width)) +
                 QStringLiteral(" × ") + QString::number(std::lround(profile.height));
  if (zoom == PreviewZoom::actual) text += QStringLiteral(" · actual size");
  if (zoom == PreviewZoom::pixels) text += QStringLiteral(" · 1:1 pixels");
  return text;
}

// Spoken in place of the bitmap, so it ends with the page's own text. A note page is named without
// its number.
QString pageDescription(const Rendered& page, const QString& bookTitle, const QString& readerName) {
  const QString which = page.notes ? QStringLiteral("Note page") : QStringLiteral("Page ") + QString::number(page.page + 1);
  return which + QStringLiteral(" of ") + bookTitle + QStringLiteral(" as ") + readerName + QStringLiteral(" composes it. ") +
         page.text;
}

QString windowSubtitle(const QString& bookTitle, const QString& readerName) {
  return bookTitle.isEmpty() ? QStringLiteral("No book chosen") : bookTitle + QStringLiteral(" on ") + readerName;
}

// Chooses what to compose for, strongest claim first: the reader picked in the model, the reader
// already shown, a device model already shown, the focused reader, and last the x3 model. An id
// counts only while the model still knows that reader, so a removed reader falls through to the
// next rule.
Target composeTarget(const shell::AppModel& model, const AppearancePreview& preview) {
  if (const auto& chosen = model.appearanceReader(); chosen && model.reader(*chosen))
    return {Target::Kind::reader, *chosen};
  const Target& shown = preview.target();
  if (shown.kind == Target::Kind::reader && model.reader(shown.id)) return shown;
  // A device model stays only while there are no readers and the book is the same. Once a reader
  // appears, the focused one can take over.
  if (shown.kind == Target::Kind::model && model.readers().empty() && preview.bookID() == model.appearanceBookID())
    return shown;
  if (const auto focused = model.focusedReaderID()) return {Target::Kind::reader, *focused};
  return {Target::Kind::model, QStringLiteral("x3")};
}

// Names a load by book, target and place, as in "b7|reader:r1|12", or "b7|model:x3|" without a
// place. Equal keys mean that reconsider has nothing new to load.
QString taskKey(const shell::AppModel& model, const Target& target) {
  const auto& place = model.appearancePlace();
  return model.appearanceBookID() + u'|' + targetText(target) + u'|' + (place ? QString::number(*place) : QString());
}

// The C locale writes counts without group separators, so US English stands in for it and 1310
// reads "1,310".
QLocale countLocale() {
  const QLocale locale;
  return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

// Builds the widgets first and connects the model and preview after them, since refresh touches
// nearly every widget made here. Nothing is loaded yet: that waits for the first showEvent.
AppearanceWindow::AppearanceWindow(shell::AppModel& model, QUndoStack* undo, QWidget* parent)
    : QWidget(parent), model_(&model), undo_(undo) {
  setMinimumSize(900, 640);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Toolbar: book, reader, zoom, compare, controls.
  auto* bar = new QToolBar(this);
  bar->setMovable(false);
  bar->setIconSize(QSize(16, 16));
  // The pickers fit their titles up to a bound: one long title would otherwise push the sizes and
  // Compare with Applied into the toolbar's overflow, where Tab doesn't reach.
  books_ = new TitlePicker(bar);
  books_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  books_->setMaximumWidth(280);
  books_->setToolTip(QStringLiteral("Book to preview"));
  books_->setAccessibleName(QStringLiteral("Book"));
  readers_ = new TitlePicker(bar);
  readers_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  readers_->setMaximumWidth(240);
  readers_->setToolTip(QStringLiteral("Reader to compose for"));
  readers_->setAccessibleName(QStringLiteral("Reader"));
  bar->addWidget(books_);
  bar->addWidget(readers_);
  // Takes up the free width and so pushes the sizes and the buttons after them to the right.
  auto* spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  // Exclusive by default, so checking one size unchecks the one before.
  auto* zoomGroup = new QButtonGroup(this);
  auto* zoomBox = new QWidget(bar);
  auto* zoomRow = new QHBoxLayout(zoomBox);
  zoomRow->setContentsMargins(0, 0, 0, 0);
  zoomRow->setSpacing(0);
  zoomBox->setToolTip(QStringLiteral("Preview size"));
  zoomBox->setAccessibleName(QStringLiteral("Zoom"));
  for (PreviewZoom zoom : zoomCases) {
    auto* button = new QToolButton(zoomBox);
    button->setText(zoomText(zoom));
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    zoomGroup->addButton(button);
    zoomRow->addWidget(button);
    zooms_.push_back(button);
    // clicked comes from the user and not from setChecked, so refresh can set the checks without
    // calling back into setZoom. The compare button relies on the same.
    connect(button, &QToolButton::clicked, this, [this, zoom] { setZoom(zoom); });
  }
  bar->addWidget(zoomBox);
  bar->addSeparator();
  compareToggle_ = new QToolButton(bar);
  compareToggle_->setText(QStringLiteral("Compare with Applied"));
  compareToggle_->setIcon(window::icons::icon(QStringLiteral("rectangle.split.2x1")));
  compareToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  compareToggle_->setCheckable(true);
  compareToggle_->setToolTip(QStringLiteral("Show the applied appearance beside the draft"));
  connect(compareToggle_, &QToolButton::clicked, this, [this](bool on) { setCompare(on); });
  bar->addWidget(compareToggle_);
  controlsButton_ = new QToolButton(bar);
  controlsButton_->setIcon(window::icons::icon(QStringLiteral("sidebar.trailing")));
  controlsButton_->setAccessibleName(QStringLiteral("Appearance Controls"));
  connect(controlsButton_, &QToolButton::clicked, this, [this] { setShowControls(!showControls_); });
  bar->addWidget(controlsButton_);
  outer->addWidget(bar);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  stage_ = new Stage(*this, this);
  body->addWidget(stage_, 1);
  // The controls report edits through these callbacks and get the resulting state back through
  // setInputs in refresh, so the window decides what a change leads to.
  controls_ = new AppearanceControls(
      {[this](const AppearanceSettings& draft) { editDraft(draft); }, [this](ApplyScope scope) { setScope(scope); },
       [this] { apply(); }, [this] { reset(); },
       [this] {
         if (model_) showTheReader(*model_);
       }},
      this);
  controls_->setMinimumWidth(300);
  controls_->setMaximumWidth(420);
  controls_->setFixedWidth(340);
  auto* edge = new Hairline(this);
  body->addWidget(edge);
  body->addWidget(controls_);
  outer->addLayout(body, 1);

  // The Go To menu: one check among the jumps, none after turning a page.
  auto* menu = new QMenu(this);
  jumps_ = new QActionGroup(this);
  jumps_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (Jump jump : allJumps()) {
    QAction* action = menu->addAction(jumpText(jump));
    action->setCheckable(true);
    // refresh finds the action to check by comparing this text with that of jump_.
    action->setData(rawText(jump));
    jumps_->addAction(action);
    // Choosing the jump already checked unchecks it first, as the group allows none. goTo then
    // refreshes and checks it again. triggered isn't sent by setChecked, so that causes no second
    // jump.
    connect(action, &QAction::triggered, this, [this, jump] { goTo(jump); });
  }
  stage_->goTo()->setMenu(menu);

  // activated is sent for the user's choice and not for setCurrentIndex, so refreshPickers doesn't
  // feed its own selection back. The model's signal then leads to reconsider.
  connect(books_, &QComboBox::activated, this, [this](int index) {
    if (model_) model_->setAppearanceBookID(books_->itemData(index).toString());
  });
  connect(readers_, &QComboBox::activated, this, [this](int index) {
    // The data has the form made by targetText. Anything but two parts is ignored, so an id must
    // hold no colon of its own.
    const QStringList parts = readers_->itemData(index).toString().split(u':');
    if (parts.size() == 2)
      setTarget({parts[0] == QStringLiteral("reader") ? Target::Kind::reader : Target::Kind::model, parts[1]});
  });

  // What changes the load's key; the load itself decides whether anything needs doing.
  for (auto signal : {&shell::AppModel::appearanceBookIDChanged, &shell::AppModel::appearanceReaderChanged,
                      &shell::AppModel::appearancePlaceChanged, &shell::AppModel::readersChanged,
                      &shell::AppModel::sidebarChanged})
    connect(&model, signal, this, [this] { reconsider(); });
  connect(&model, &shell::AppModel::booksChanged, this, [this] { refresh(); });
  // Saved appearances may have changed with the snapshot, by an apply, an undo or otherwise, so
  // the applied side is looked up again.
  connect(&model, &shell::AppModel::snapshotChanged, this, [this] { catalogChanged(); });
  for (auto signal : {&AppearancePreview::draftPageChanged, &AppearancePreview::appliedPageChanged,
                      &AppearancePreview::loadingChanged, &AppearancePreview::problemChanged,
                      &AppearancePreview::draftChanged, &AppearancePreview::appliedChanged,
                      &AppearancePreview::targetChanged, &AppearancePreview::bookIDChanged})
    connect(&preview_, signal, this, [this] { refresh(); });
  connect(&window::Appearance::current(), &window::Appearance::changed, this, [this] { refresh(); });
  // Gives the widgets a full state before the window is first shown.
  refresh();
}

// Marks the load under way as cancelled. runLoad also holds a QPointer, so it touches no member
// once the window is gone.
AppearanceWindow::~AppearanceWindow() { loadToken_.cancel(); }

// Only the first showing loads. firstShown_ must be set before reconsider, which returns early
// without it.
void AppearanceWindow::showEvent(QShowEvent*) {
  if (firstShown_) return;
  firstShown_ = true;
  stage_->setFocus();
  reconsider();
}

QWidget* AppearanceWindow::stage() const { return stage_; }
EInkPage* AppearanceWindow::draftPage() const { return stage_->draft()->bezel()->page(); }
// Null while the applied column is hidden, which includes the time before the window itself is
// shown.
EInkPage* AppearanceWindow::appliedPage() const {
  return stage_->applied()->isVisible() ? stage_->applied()->bezel()->page() : nullptr;
}
QWidget* AppearanceWindow::draftPill() const { return stage_->draft()->pill(); }

// Runs a task without waiting for it and counts it in running_ until it ends. The task and the
// pointer are passed as parameters because a coroutine keeps its parameters in its frame, while
// captures would die with the temporary lambda. The QPointer guards the count if the window goes
// first.
void AppearanceWindow::start(QCoro::Task<> task) {
  ++running_;
  QPointer<AppearanceWindow> self(this);
  [[maybe_unused]] auto watching = [](QCoro::Task<> t, QPointer<AppearanceWindow> w) -> QCoro::Task<> {
    co_await std::move(t);
    if (w) --w->running_;
  }(std::move(task), self);
}

// True when a real library is open. An environment in another mode shows the sample page, and no
// environment at all shows a notice.
bool AppearanceWindow::live() const {
  return model_ && model_->environment() && model_->environment()->mode() == shell::AppEnvironment::Mode::library;
}

// Needs model_ to be set. refresh and refreshStage test it before they come here.
library::ReaderProfile AppearanceWindow::profile() const { return preview_.profile(*model_); }

QString AppearanceWindow::bookTitle() const {
  const auto book = model_ ? model_->book(preview_.bookID()) : std::nullopt;
  return book ? book->title : QString();
}

// The sample's count follows the draft's text size, so a change of size shows in the page bar even
// without a book: step 2 gives 1018.
int AppearanceWindow::pageCount() const {
  return live() ? preview_.draftPage().pageCount : sampleCount(preview_.draft().size);
}

QString AppearanceWindow::pageLabel() const {
  if (model_ && !model_->environment()) return {};
  return appearance::pageLabel(!live(), preview_.draftPage(), pageCount(), countLocale());
}

QString AppearanceWindow::subtitle() const { return windowSubtitle(bookTitle(), profile().name); }

// With compare on but the draft equal to what is applied, both pages would look alike, so one is
// shown.
bool AppearanceWindow::showsApplied() const { return compare_ && preview_.draft() != preview_.applied(); }

// Two pages share the stage's width, so comparing can lower the fitted scale.
double AppearanceWindow::scale() const {
  const auto p = profile();
  return previewScale({zoom_, showsApplied() ? 2 : 1, QSizeF(stage_->size()), p.width, p.height, p.ppi,
                       pixelScale(this), screenPointsPerInch(this)});
}

// The size alters the drawing scale and not the composed page, so no render is started.
void AppearanceWindow::setZoom(PreviewZoom zoom) {
  if (zoom_ == zoom) return;
  zoom_ = zoom;
  refresh();
}

// Without a known book, the book scope reads as future while scope_ keeps its value. The choice
// therefore comes back when the book does. fitScope, in contrast, changes scope_ itself.
ApplyScope AppearanceWindow::scope() const {
  const bool hasBook = model_ && model_->book(preview_.bookID());
  return scope_ == ApplyScope::book && !hasBook ? ApplyScope::future : scope_;
}

void AppearanceWindow::setScope(ApplyScope scope) {
  if (scope_ == scope) return;
  scope_ = scope;
  refresh();
}

void AppearanceWindow::setShowControls(bool shown) {
  if (showControls_ == shown) return;
  showControls_ = shown;
  refresh();
}

void AppearanceWindow::setCompare(bool on) {
  if (compare_ == on) {
    // The click has already flipped the button's check, so it is set back to match compare_ even
    // when nothing else changes.
    refresh();
    return;
  }
  compare_ = on;
  refresh();
  // The applied page needs rendering when it comes into view. Hiding it takes no work.
  if (on && model_) start(preview_.render(*model_, std::nullopt, true));
}

void AppearanceWindow::goTo(Jump jump) {
  jump_ = jump;
  // Moves the menu's check at once, before the page is ready.
  refresh();
  if (model_) start(preview_.render(*model_, jump, false));
}

void AppearanceWindow::turnPage(int by) {
  // After a turn the page no longer answers to a jump, so the menu shows no check.
  jump_.reset();
  refresh();
  if (model_) start(preview_.turn(by, *model_));
}

void AppearanceWindow::editDraft(const AppearanceSettings& draft) {
  // Without a library there is nothing a draft could be applied to.
  if (preview_.draft() == draft || !model_ || !model_->environment()) return;
  preview_.setDraft(draft);
  // The last apply's message spoke of the earlier draft.
  result_.reset();
  refresh();
  start(preview_.render(*model_, std::nullopt, compare_));
}

void AppearanceWindow::apply() {
  if (!model_) return;
  // Settles the scope before it is used, so a write isn't aimed at a reader that has gone.
  fitScope();
  bool written = false;
  // Taken before the write, so catalogChanged can tell the catalog's old state from the new one.
  const auto before = model_->snapshot().appearance;
  const QString text =
      model_->applyAppearance(preview_.draft(), preview_.bookID(), preview_.target(), scope(), undo_, &written);
  result_ = text;
  // A failed write leaves the draft as it was, still a draft.
  if (written) {
    preview_.setApplied(preview_.draft());
    // Draft and applied are now the same, which leaves nothing to compare.
    compare_ = false;
    // A more specific row may still win over the one written: the catalog says what applies.
    awaitingWrite_ = before;
  }
  refresh();
}

// Brings the applied settings in line with the catalog. After an apply, snapshots can still arrive
// with the appearance from before the write; taking those would show the draft as unapplied for a
// moment. They are skipped until the appearance differs from the one kept in awaitingWrite_.
void AppearanceWindow::catalogChanged() {
  if (!model_ || preview_.bookID().isEmpty()) return;
  // Until the write shows in the catalog, the draft just applied stands for it.
  if (awaitingWrite_) {
    if (model_->snapshot().appearance == *awaitingWrite_) return;
    awaitingWrite_.reset();
  }
  // What applies follows the catalog: a more specific row may win over the one written, and
  // an undone apply gives the earlier appearance back.
  preview_.setApplied(preview_.appliedSettings(*model_));
}

void AppearanceWindow::reset() {
  // Cleared before editDraft, which passes compare_ on to the render. editDraft also refreshes, so
  // the call below serves the case where the draft had no changes.
  compare_ = false;
  if (preview_.draft() != preview_.applied()) {
    editDraft(preview_.applied());
    return;
  }
  refresh();
}

void AppearanceWindow::setTarget(const Target& target) {
  if (!model_) return;
  // A chosen reader is stored in the model, where composeTarget ranks it first. For a device model
  // the stored reader is cleared, or it would win over the choice just made.
  if (target.kind == Target::Kind::reader)
    model_->setAppearanceReader(target.id);
  else
    model_->setAppearanceReader(std::nullopt);
  compare_ = false;
  result_.reset();
  jump_ = AppearancePreview::openingJump(*model_, preview_.bookID());
  refresh();
  // Loaded directly, because composeTarget can't yield a newly picked device model until the
  // preview shows it, apart from its x3 fallback.
  start(preview_.load(preview_.bookID(), target, std::nullopt, *model_));
}

// Safe to call on every signal that might matter: the key decides whether a load starts. It does
// nothing more than drop a lost reader's scope until the window has been shown.
void AppearanceWindow::reconsider() {
  if (!model_) return;
  // The controls drop a scope whose reader went at once, not when the new target has loaded.
  if (scope_ == ApplyScope::reader && !model_->reader(preview_.target().id)) refresh();
  if (!firstShown_) return;
  const QString key = taskKey(*model_, composeTarget(*model_, preview_));
  if (key == key_) return;
  // Stored before the test below, so the key without its place is remembered too. A load with key
  // "b7|reader:r1|12" clears the place, which comes back here as "b7|reader:r1|". Without the flag
  // that second call would cancel the load that caused it.
  key_ = key;
  if (consumingPlace_) return;  // the place taken by the run under way
  loadToken_.cancel();
  // A cancelled token can't serve the next load, so each load gets a fresh one.
  loadToken_ = CancelToken();
  start(runLoad(loadToken_));
}

// Takes the place waiting in the model, settles the target and loads. The token is held by value,
// so it still belongs to this run after loadToken_ has moved on.
QCoro::Task<> AppearanceWindow::runLoad(CancelToken token) {
  QPointer<AppearanceWindow> self(this);
  const auto place = model_->appearancePlace();
  if (place) {
    // Clearing the place makes the model signal, and the flag tells reconsider that this run is
    // the cause.
    consumingPlace_ = true;
    model_->setAppearancePlace(std::nullopt);
    consumingPlace_ = false;
  }
  const Target target = composeTarget(*model_, preview_);
  const QString book = model_->appearanceBookID();
  // Nothing to do when this book and target are already on show with a bitmap. A place skips this
  // test, since the same book may have to open at another page.
  if (!place && preview_.bookID() == book && preview_.target() == target && preview_.draftPage().bitmap) co_return;
  // The menu checks where the book opens: at a place, no jump.
  jump_ = place ? std::nullopt : std::optional(AppearancePreview::openingJump(*model_, book));
  auto loading = preview_.load(book, target, place, *model_, token);
  co_await std::move(loading);
  // The window may have closed or a newer load begun during the wait. A stale run must not clear
  // the compare state or the message that now belong to the newer one.
  if (!self || token.isCancelled()) co_return;
  compare_ = false;
  result_.reset();
  refresh();
}

// The values are matched to ControlsInputs by position, so their order must follow its fields.
// scope() is used rather than scope_, so the controls show the scope an apply would use.
ControlsInputs AppearanceWindow::controlsInputs() const {
  return {profile(),
          bookTitle(),
          preview_.applied(),
          preview_.draft(),
          scope(),
          result_,
          preview_.target().kind == Target::Kind::reader,
          model_ && model_->environment(),
          model_ && model_->book(preview_.bookID())};
}

void AppearanceWindow::refreshPickers() {
  // Books without a problem, as the library lists them.
  const QSignalBlocker blockBooks(books_);
  const auto books = model_->libraryBooks();
  QStringList ids;
  for (const auto& book : books)
    if (!book.problem) ids << book.id;
  QStringList shownIds;
  for (int i = 0; i < books_->count(); ++i) shownIds << books_->itemData(i).toString();
  // The list is rebuilt only when the ids or their order differ, as refresh runs often.
  if (shownIds != ids) {
    books_->clear();
    for (const auto& book : books)
      if (!book.problem) books_->addItem(book.title, book.id);
  }
  // A book missing from the list gives index -1, and the picker then paints its placeholder.
  books_->setCurrentIndex(books_->findData(model_->appearanceBookID()));
  if (books_->currentIndex() < 0) books_->setPlaceholderText(QStringLiteral("Book"));

  const QSignalBlocker blockReaders(readers_);
  readers_->clear();
  for (const auto& reader : model_->readers())
    readers_->addItem(reader.name + QStringLiteral(" · ") + reader.model, QStringLiteral("reader:") + reader.id);
  // Divides the user's readers from the device models. With no readers there is nothing to divide.
  if (!model_->readers().empty()) readers_->insertSeparator(readers_->count());
  for (const auto& device : library::DeviceProfile::all())
    readers_->addItem(device.name, QStringLiteral("model:") + device.id);
  readers_->setCurrentIndex(readers_->findData(targetText(preview_.target())));
}

// Drops the reader scope for good once the target is a device model or a reader the model no
// longer knows. The book scope follows, which scope() can still lower to future.
void AppearanceWindow::fitScope() {
  if (scope_ != ApplyScope::reader || !model_) return;
  const Target& target = preview_.target();
  if (target.kind != Target::Kind::reader || !model_->reader(target.id)) scope_ = ApplyScope::book;
}

// Brings every part of the window in line with the current state and can be run at any time.
// fitScope comes first because the controls read the scope, and refreshStage last. It starts no
// load or render, so the preview's signals can lead here freely.
void AppearanceWindow::refresh() {
  if (!model_) return;
  fitScope();
  refreshPickers();
  const auto p = profile();
  const bool changed = preview_.draft() != preview_.applied();
  // The checked button of an exclusive group can't be unchecked directly. Checking the right one
  // clears the old.
  for (std::size_t i = 0; i < zooms_.size(); ++i) zooms_[i]->setChecked(zoomCases[i] == zoom_);
  compareToggle_->setEnabled(changed);
  compareToggle_->setChecked(compare_);
  controlsButton_->setToolTip(showControls_ ? QStringLiteral("Hide controls") : QStringLiteral("Show controls"));
  controlsButton_->setChecked(showControls_);
  controls_->setVisible(showControls_);
  // With jump_ empty, every action is unchecked.
  for (QAction* action : jumps_->actions()) action->setChecked(jump_ && action->data().toString() == rawText(*jump_));
  controls_->setInputs(controlsInputs());
  stage_->pageLabel()->setText(pageLabel());
  // A single page, or none yet, leaves nothing to turn to.
  stage_->setPaging(model_->environment() && pageCount() > 1);
  stage_->setFitMode(zoom_ == PreviewZoom::fit);
  const QString sub = subtitle();
  if (window()) window()->setWindowTitle(QStringLiteral("Reading Appearance — ") + sub);
  // Sent on each refresh, even when the text is the same.
  emit subtitleChanged(sub);
  refreshStage();
}

void AppearanceWindow::refreshStage() {
  if (!model_) return;
  const auto p = profile();
  const bool isLive = live();
  // The sample stands in for the prototype's books; with no library open there is no book at all.
  const bool noLibrary = !model_->environment();
  // Both columns use one scale, so the applied page and the draft compare at the same size.
  const double s = scale();
  const QString title = bookTitle();
  auto fill = [&](PageColumn* column, const AppearanceSettings& settings, const Rendered& page, const QString& label,
                  bool changed) {
    // A bitmap and its description are passed only for a real library. The last value asks for the
    // sample page and is true when an environment is open in another mode.
    EInkPage::Content content{p, settings, s, isLive ? page.bitmap : std::nullopt,
                              isLive ? std::optional(pageDescription(page, title, p.name)) : std::nullopt,
                              QStringLiteral("4 / 18"), !isLive && !noLibrary};
    column->bezel()->setContent(std::move(content));
    using Shows = StatusOverlay::Shows;
    auto* overlay = static_cast<StatusOverlay*>(column->bezel()->overlay());
    Shows shows = Shows::nothing;
    if (noLibrary) {
      overlay->present(Shows::problem, QStringLiteral("No library is open, so there is no book to show."));
      column->setLabel(label, changed);
      return;
    }
    if (isLive && !page.bitmap) {
      // A known problem outranks the rest. A chosen book without a page counts as working even
      // before its load has begun, so the page doesn't ask for a book that is already picked.
      if (preview_.problem())
        shows = Shows::problem;
      else if (preview_.loading() || !model_->appearanceBookID().isEmpty())
        shows = Shows::working;
      else
        shows = Shows::choose;
    }
    overlay->present(shows, preview_.problem().value_or(QString()));
    column->setLabel(label, changed);
  };
  const bool applied = showsApplied();
  stage_->applied()->setVisible(applied);
  // The hidden column isn't filled. It gets current content on the pass that shows it.
  if (applied)
    fill(stage_->applied(), preview_.applied(), preview_.appliedPage(), QStringLiteral("Applied on ") + p.name, false);
  fill(stage_->draft(), preview_.draft(), preview_.draftPage(), draftLabel(p, zoom_),
       preview_.draft() != preview_.applied());
  // The page label may have changed its width, so the bar is sized and centred again.
  stage_->placeBar();
}

}  // namespace vesk::appearance
