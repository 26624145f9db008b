/*
 * Shows the page for adding the first books: an introduction beside a column that holds either the
 * drop zone or the panel of a running or finished import. Drops, the file picker and the sample
 * book all feed AppModel, whose signals bring panel and page up to date again through their
 * refresh methods. Resizes of the scroll area's viewport choose between side-by-side and stacked
 * columns and give the panel its height. A filter on the window makes Return press the column's
 * main button.
 */
#include "vesk/window/first_run_view.h"

#include "vesk/shell/app_model.h"
#include "vesk/shell/vesk_mark.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/card.h"
#include "vesk/window/drop_highlight.h"
#include "vesk/window/focus_ring.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/import_items_model.h"
#include "vesk/window/import_list.h"
#include "vesk/window/import_texts.h"
#include "vesk/window/plain_tooltip.h"
#include "vesk/window/preferences.h"
#include "vesk/window/spine_art.h"
#include "vesk/window/status_glyph.h"
#include "vesk/window/window_panes.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>

namespace vesk::window {

using shell::AppModel;

namespace {

// Without a colour the label takes the secondary one. The label is the connection's context, so
// the captured pointer is not used after the label is gone. It returns the label so that calls can
// be nested while a layout is built.
QLabel* tinted(QLabel* label, std::optional<PaletteColor> colour) {
  auto tint = [label, colour] {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour ? paletteColor(*colour) : secondaryColor());
    label->setPalette(pal);
  };
  tint();
  QObject::connect(&Appearance::current(), &Appearance::changed, label, tint);
  return label;
}

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(font);
  return label;
}

// Paints an icon of side_ pixels at the top of a box that may be wider, so icons of different rows
// share a column. A width of 22 and a side of 16 leave 3 px on either side. The colour is looked
// up at each paint, so a changed appearance needs no more than an update.
class IconBox final : public QWidget {
 public:
  IconBox(QString name, std::optional<PaletteColor> colour, int width, int side, QWidget* parent)
      : QWidget(parent), name_(std::move(name)), colour_(colour), side_(side) {
    setFixedSize(width, side);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    icons::paint(p, QRectF((width() - side_) / 2.0, 0, side_, side_), name_,
                 colour_ ? paletteColor(*colour_) : secondaryColor());
  }

 private:
  QString name_;
  std::optional<PaletteColor> colour_;
  int side_;
};

// A row that is one big button: hover-free, the whole padded rectangle takes the click.
class ClickRow final : public QFrame {
 public:
  // The action may be empty: the row then still takes focus and clicks but does nothing with them.
  ClickRow(std::function<void()> action, QWidget* parent) : QFrame(parent), action_(std::move(action)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  std::function<void()> action_;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The click counts on release and only inside the row, so pressing and then dragging off
    // cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) action_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // A Return used here goes no further, so it doesn't also reach the window, where FirstRunView
    // would press the column's main button. Keys without a use here go to the base class and on to
    // the parents.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && action_) action_();
    else QFrame::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QFrame::focusInEvent(event);
    // The focus ring is painted only while the row has focus, so both gaining and losing it need a
    // repaint.
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QFrame::focusOutEvent(event);
    update();
  }
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 6, palette());
  }
};

// The dashed, softly filled area the first books are dropped on.
class DropZone final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = paletteColor(PaletteColor::shelf);
    fill.setAlphaF(0.5F);
    // The inset of 1 is half the 2-px pen, which keeps the dashed border from being clipped at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 18, 18);
    QPen dashed(paletteColor(PaletteColor::line), 2, Qt::CustomDashLine, Qt::FlatCap);
    // Counted in pen widths: at width 2 this gives dashes of 7 px and gaps of 6 px.
    dashed.setDashPattern({3.5, 3});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 17, 17);
  }
};

QWidget* alternativeRow(const QString& icon, const QString& title, const QString& detail, std::function<void()> action,
                        QWidget* parent) {
  auto* row = new ClickRow(std::move(action), parent);
  row->setAccessibleName(title);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(14, 10, 14, 10);
  h->setSpacing(12);
  h->addWidget(new IconBox(icon, std::nullopt, 22, 16, row), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addWidget(plainLabel(title, row));
  texts->addWidget(tinted(textLabel(detail, textFont(TextStyle::caption), row), std::nullopt));
  h->addLayout(texts, 1);
  h->addWidget(new IconBox(QStringLiteral("chevron.right"), std::nullopt, 12, 12, row), 0, Qt::AlignVCenter);
  return row;
}

// A box with the `card` fill and a 1-px `line` border at the given radius.
class OutlinedBox final : public QWidget {
 public:
  // The caller picks the fill: the drop zone's alternatives use `card`, the finished panel's
  // reassurance uses `greenWash`. The border is `line` for both.
  OutlinedBox(double radius, PaletteColor fill, QWidget* parent) : QWidget(parent), radius_(radius), fill_(fill) {
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), radius_, paletteColor(fill_), paletteColor(PaletteColor::line));
  }

 private:
  double radius_;
  PaletteColor fill_;
};

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  return line;
}

}  // namespace

// Keeps the order of the URLs and leaves out those that aren't local files, so the result can be
// shorter than the input or empty.
std::vector<std::filesystem::path> localPaths(const QList<QUrl>& urls) {
  std::vector<std::filesystem::path> paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
  return paths;
}

// The model is held by reference and must outlive the panel. rows_ is built before the panel
// connects its own refresh, and Qt calls slots in the order they were connected, so the settled
// count read in refresh is already up to date.
ImportPanel::ImportPanel(AppModel& model, WindowActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), rows_(new ImportItemsModel(model, this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(14);
  outer->addWidget(new Card(24, content, this));

  // The title, and while work remains how much of it has settled, so the count is seen to move.
  auto* heading = new QHBoxLayout;
  heading->setSpacing(10);
  title_ = textLabel(QString(), serifFont(28), content);
  title_->setWordWrap(false);
  progress_ = tinted(textLabel(QString(), textFont(TextStyle::callout), content), std::nullopt);
  progress_->setWordWrap(false);
  heading->addWidget(title_, 0, Qt::AlignBaseline);
  heading->addWidget(progress_, 0, Qt::AlignBaseline);
  heading->addStretch(1);
  body_->addLayout(heading);
  subtitle_ = tinted(plainLabel(QString(), content), std::nullopt);
  body_->addWidget(subtitle_);
  list_ = new ImportList(*rows_, content);
  body_->addWidget(list_);
  // A short panel keeps its pieces together at the top of the column's height.
  body_->addStretch(1);

  // After the rows' own model, which these signals reach first.
  // A folder chosen meanwhile, in Settings, is no longer a step to take.
  for (auto signal : {&AppModel::importItemsChanged, &AppModel::importingChanged, &AppModel::booksChanged,
                      &AppModel::backupFolderChanged})
    connect(&model_, signal, this, &ImportPanel::refresh);
  refresh();
}

// Called on each resize of the page's viewport; the same height again costs no new layout.
void ImportPanel::setAvailableHeight(int height) {
  if (height == available_) return;
  available_ = height;
  fitList();
}

void ImportPanel::fitList() {
  // Until the page has passed on a height, the list is sized for eight rows.
  if (available_ < 0) {
    list_->fitHeight(8 * list_->rowHeight());
    return;
  }
  // What the card holds besides the list, at the list's present height.
  const int besides = layout()->sizeHint().height() - list_->minimumHeight();
  // The layout's hint includes the list, so its minimum height is taken off to find the rest. With
  // a hint of 500 and a list of 200, the rest needs 300; an available height of 720 then leaves
  // the list 420.
  list_->fitHeight(available_ - besides);
}

// Brings the whole panel in line with the model, in one of two states: working, with progress and
// no closing block, or finished, with a summary and the block from showFinished. Both end in
// fitList, because texts and block change how much height is left for the list.
void ImportPanel::refresh() {
  const auto& items = model_.importItems();
  const bool finished = importFinished(items, model_.importing());
  title_->setText(importPanelTitle(items, finished));
  // Before any file has been found there is nothing to count, so the progress text stays hidden
  // for an empty list too.
  progress_->setVisible(!finished && !items.empty());
  progress_->setText(importProgressText(rows_->settled(), static_cast<qsizetype>(items.size())));
  if (!finished) {
    subtitle_->setText(QStringLiteral("Each original is saved before it is listed here."));
    // Work has started again or the items were cleared, so the closing block goes. Its two buttons
    // are its children, so their pointers are cleared with it; defaultButton would otherwise
    // return a deleted button. deleteLater matters because a click on one of those buttons changes
    // the items and can lead here while the button is still handling that click.
    if (finished_) {
      goToLibrary_ = addMore_ = nullptr;
      finished_->hide();
      finished_->deleteLater();
      finished_ = nullptr;
      finishedKey_.clear();
    }
    fitList();
    return;
  }
  // Made once, so that the summary, the ready books and the next steps all judge the items by the
  // same state of the library.
  const BookLookup lookup = bookLookup(model_);
  subtitle_->setText(importSummaryText(items, lookup));
  const auto ready = readyImportItems(items, lookup);
  // Nothing stored: no library to reassure about or to take next steps with.
  const bool addedNothing = importAddedNothing(items);
  // The preview step opens the first ready book, if there is one. With nothing stored the steps
  // are empty, and the block comes down to its buttons.
  showFinished(addedNothing ? std::vector<ImportStep>{} : importNextSteps(items, lookup, model_.backupFolder().has_value()),
               ready.empty() ? std::nullopt : ready.front().book, addedNothing, model_.books().empty());
  fitList();
}

// Builds the block that closes an import: the reassurance, one clickable row per next step, and
// the buttons. refresh calls it for every model change while the import is finished, so it first
// compares a key of what the block would show with that of the present one.
void ImportPanel::showFinished(const std::vector<ImportStep>& steps, const std::optional<QString>& previewBook,
                               bool addedNothing, bool libraryEmpty) {
  // Made again only when what it offers changed: a click or focus on it stays put otherwise.
  const QString folder = model_.environment() ? model_.environment()->location().root : QString();
  QStringList parts{folder, previewBook.value_or(QString()), QString::number(addedNothing), QString::number(libraryEmpty)};
  for (const ImportStep& step : steps) parts << QString::number(int(step.kind)) << step.title << step.detail;
  // The null character keeps neighbouring parts apart: without it "ab" and "c" would give the same
  // key as "a" and "bc", and a needed rebuild would be skipped.
  const QString key = parts.join(QChar(0));
  if (finished_ && key == finishedKey_) return;
  // Remembered for the end: focus is set only when the block first appears, so a later rebuild
  // doesn't pull it away from where the user has moved it.
  const bool first = !finished_;
  if (finished_) {
    // Deletion waits for the event loop, and a hidden widget takes no room in a layout, so the old
    // block and the new one don't show together.
    finished_->hide();
    finished_->deleteLater();
  }
  finishedKey_ = key;
  finished_ = new QWidget(body_->parentWidget());
  auto* block = new QVBoxLayout(finished_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(14);
  QWidget* host = finished_;
  // The callbacks below hold this guarded pointer rather than the panel's reference, so they can
  // tell when the model is gone.
  QPointer<AppModel> model(&model_);

  auto* reassurance = new OutlinedBox(8, PaletteColor::greenWash, host);
  auto* r = new QHBoxLayout(reassurance);
  r->setContentsMargins(10, 10, 10, 10);
  r->setSpacing(8);
  r->addWidget(new IconBox(QStringLiteral("checkmark.shield"), PaletteColor::green, 16, 14, reassurance), 0, Qt::AlignTop);
  r->addWidget(textLabel(libraryReassurance(folder), textFont(TextStyle::callout), reassurance), 1);
  block->addWidget(reassurance);
  reassurance->setVisible(!addedNothing);

  auto* stepRows = new QVBoxLayout;
  stepRows->setSpacing(8);
  for (const ImportStep& step : steps) {
    std::function<void()> action;
    WindowActions acts = actions_;
    switch (step.kind) {
      case ImportStep::Kind::preview:
        // The book is captured by value, which is why its id is part of the key: another preview
        // book needs a new row. It is set on the model before the window opens, so the window can
        // find it there.
        action = [model, acts, book = previewBook] {
          if (model && book) model->setAppearanceBookID(*book);
          if (acts.openWindow) acts.openWindow(QStringLiteral("appearance"));
        };
        break;
      case ImportStep::Kind::install:
        action = [acts] {
          if (acts.openWindow) acts.openWindow(QStringLiteral("install"));
        };
        break;
      case ImportStep::Kind::backup:
        action = [acts] {
          if (acts.openSettings) acts.openSettings();
        };
        break;
    }
    auto* row = new ClickRow(action, host);
    row->setAccessibleName(step.title);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(12);
    auto* number = new QLabel(QString::number(step.number), row);
    number->setFixedSize(24, 24);
    number->setAlignment(Qt::AlignCenter);
    number->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    // Radius 12 is half the label's 24 px, which makes a circle. The style sheet holds the colours
    // as fixed text, so it is written anew each time the appearance changes.
    auto paintNumber = [number] {
      number->setStyleSheet(QStringLiteral("border-radius: 12px; background: %1; color: %2;")
                                .arg(paletteColor(PaletteColor::greenWash).name(), paletteColor(PaletteColor::green).name()));
    };
    paintNumber();
    connect(&Appearance::current(), &Appearance::changed, number, paintNumber);
    h->addWidget(number);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(textLabel(step.title, textFont(TextStyle::body, QFont::DemiBold), row));
    texts->addWidget(tinted(textLabel(step.detail, textFont(TextStyle::caption), row), std::nullopt));
    h->addLayout(texts, 1);
    h->addWidget(new IconBox(QStringLiteral("chevron.right"), std::nullopt, 12, 12, row));
    row->setFrameShape(QFrame::StyledPanel);
    stepRows->addWidget(row);
  }
  block->addLayout(stepRows);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 4, 0, 0);
  goToLibrary_ = new QPushButton(QStringLiteral("Go to Your Library"), host);
  addMore_ = new QPushButton(addedNothing ? QStringLiteral("Try Other Files") : QStringLiteral("Add More Books"), host);
  // With nothing added to an empty library there is no library to go to: the way on is other files.
  const bool stay = addedNothing && libraryEmpty;
  goToLibrary_->setVisible(!stay);
  addMore_->setFlat(!stay);
  addMore_->setDefault(stay);
  addMore_->setAutoDefault(stay);
  goToLibrary_->setDefault(!stay);
  goToLibrary_->setAutoDefault(!stay);
  // The items are cleared first, so that this page is back at its drop zone if it is shown again.
  // The guarded pointer is checked because the click may come after the model is gone.
  connect(goToLibrary_, &QPushButton::clicked, this, [model] {
    if (!model) return;
    model->setImportItems({});
    model->finishFirstRun();
  });
  // Clearing the items is enough to go back: FirstRunView's refresh shows the drop zone once there
  // are no items and no import is running.
  connect(addMore_, &QPushButton::clicked, this, [model] {
    if (model) model->setImportItems({});
  });
  buttons->addWidget(goToLibrary_);
  buttons->addWidget(addMore_);
  buttons->addStretch(1);
  block->addLayout(buttons);
  // Goes before the stretch that ends the layout. Heading, subtitle, list and stretch make four
  // entries, so the block is inserted at 3 and the stretch moves to 4. An old block still waiting
  // for deletion shifts both by one.
  body_->insertWidget(body_->count() - 1, finished_);
  if (first) (stay ? addMore_ : goToLibrary_)->setFocus();
}

// The button that Return presses. isHidden looks at the button's own flag, not at whether its
// parents are on screen, so the answer matches the choice made in showFinished. While the import
// is unfinished both pointers are null, and so is the result; the caller must check.
QPushButton* ImportPanel::defaultButton() const {
  return goToLibrary_ && !goToLibrary_->isHidden() ? goToLibrary_ : addMore_;
}

// Collects what the panel says: first its labels, then the title, status and file of each row,
// scrolled into view or not. isVisibleTo(this) skips labels hidden within the panel but keeps the
// others even when the panel itself isn't on screen.
QStringList ImportPanel::texts() const {
  QStringList out;
  for (const QLabel* label : findChildren<QLabel*>())
    if (!label->text().isEmpty() && label->isVisibleTo(this)) out << label->text();
  for (const ImportRow& row : rows_->rows()) out << row.title << row.status << row.file;
  return out;
}

// Builds both columns once; afterwards only the stacked widget's current page, the direction and
// the widths change. The model must outlive the view. Callbacks handed to child widgets use the
// guarded `self` and do nothing once the view is gone.
FirstRunView::FirstRunView(AppModel& model, WindowActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The page's toolbar: the title and "Add Books".
  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(12, 6, 12, 6);
  barRow->addStretch(1);
  addBooks_ = new QPushButton(icons::icon(QStringLiteral("plus"), PaletteColor::green), QStringLiteral("Add Books"), bar);
  barRow->addWidget(addBooks_);
  outer->addWidget(bar);

  auto* scroll = scroll_ = new QScrollArea(this);
  // Its controls take the focus, and it scrolls to the one that has it: no stop of its own.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The viewport's size, not the view's own, is what the page really has: it excludes the toolbar
  // and any scroll bar.
  scroll->viewport()->installEventFilter(this);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  auto* band = new QWidget;
  band->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(band);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget(band);
  content->setMaximumWidth(1080);
  // The band fills the viewport while its content stops at 1080 px, so on a wide window the
  // content sits in the middle.
  centre->addWidget(content);
  columns_ = new QBoxLayout(QBoxLayout::LeftToRight, content);
  columns_->setContentsMargins(40, 40, 40, 40);
  scroll->setWidget(band);

  // The introduction.
  intro_ = new QWidget(content);
  intro_->setMaximumWidth(440);
  auto* introLayout = new QVBoxLayout(intro_);
  introLayout->setContentsMargins(0, 0, 0, 0);
  introLayout->setSpacing(18);
  auto* mark = new shell::VeskMark(44, false, intro_);
  introLayout->addWidget(mark, 0, Qt::AlignLeft);
  auto* headline = new QLabel(QStringLiteral("Your own books, set <i>exactly</i> for your reader."), intro_);
  headline->setTextFormat(Qt::RichText);
  headline->setWordWrap(true);
  headline->setFont(serifFont(40));
  introLayout->addWidget(headline);
  introLayout->addWidget(tinted(
      textLabel(QStringLiteral("Add DRM-free EPUB, Markdown or HTML. vesk typesets each book once, on this computer, and "
                               "shows you every page as your reader will show it."),
                textFont(TextStyle::title3), intro_),
      std::nullopt));
  auto* assurances = new QVBoxLayout;
  assurances->setContentsMargins(0, 6, 0, 0);
  assurances->setSpacing(12);
  const std::pair<const char*, const char*> lines[] = {
      {"lock", "Nothing is uploaded. No account, now or later, unless you choose to sync."},
      {"doc.on.doc", "Your original files are kept unchanged, whatever happens to the copies on your reader."},
      {"square.and.arrow.up", "Everything can be exported: originals, notes as Markdown, the whole library."},
  };
  for (const auto& [icon, sentence] : lines) {
    auto* h = new QHBoxLayout;
    h->setSpacing(8);
    h->addWidget(new IconBox(QString::fromUtf8(icon), PaletteColor::green, 22, 16, intro_), 0, Qt::AlignTop);
    h->addWidget(plainLabel(QString::fromUtf8(sentence), intro_), 1);
    assurances->addLayout(h);
  }
  introLayout->addLayout(assurances);
  introLayout->addStretch(1);

  // The import column: the drop zone, or the import's rows.
  importColumn_ = new QStackedWidget(content);
  importColumn_->setMaximumWidth(520);
  dropZone_ = new DropZone(importColumn_);
  auto* zone = new QVBoxLayout(dropZone_);
  zone->setContentsMargins(28, 28, 28, 28);
  zone->setSpacing(18);
  zone->addSpacing(8);
  zone->addWidget(new SpineArt(dropZone_), 0, Qt::AlignHCenter);
  auto* drop = textLabel(QStringLiteral("Drop Books Here"), serifFont(26), dropZone_);
  drop->setAlignment(Qt::AlignCenter);
  zone->addWidget(drop);
  chooseBooks_ = new QPushButton(QStringLiteral("Choose Books\u2026"), dropZone_);
  chooseBooks_->setDefault(true);
  chooseBooks_->setAutoDefault(true);
  chooseBooks_->setMinimumHeight(34);
  chooseBooks_->setFont(textFont(TextStyle::title3));
  zone->addWidget(chooseBooks_, 0, Qt::AlignHCenter);
  auto* note = tinted(textLabel(QStringLiteral("EPUB, Markdown or HTML. DRM-protected books, PDFs and fixed-layout EPUBs "
                                               "can\u2019t be prepared."),
                                textFont(TextStyle::callout), dropZone_),
                      std::nullopt);
  note->setAlignment(Qt::AlignCenter);
  zone->addWidget(note);
  alternatives_ = new OutlinedBox(10, PaletteColor::card, dropZone_);
  auto* alt = new QVBoxLayout(alternatives_);
  alt->setContentsMargins(0, 0, 0, 0);
  alt->setSpacing(0);
  QPointer<FirstRunView> self(this);
  alt->addWidget(alternativeRow(QStringLiteral("book"), QStringLiteral("Try with a Sample Book"),
                                QStringLiteral("Pride and Prejudice, from Standard Ebooks"),
                                [self] {
                                  if (self) self->openSampleBook();
                                },
                                alternatives_));
  alt->addWidget(divider(alternatives_));
  alt->addWidget(alternativeRow(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Restore from a Backup"),
                                QStringLiteral("A vesk backup folder"),
                                [self] {
                                  if (self) self->restoreFromBackup();
                                },
                                alternatives_));
  const auto& env = model_.environment();
  if (!env || env->mode() == shell::AppEnvironment::Mode::prototype) {
    alt->addWidget(divider(alternatives_));
    alt->addWidget(alternativeRow(QStringLiteral("laptopcomputer.and.arrow.down"),
                                  QStringLiteral("Join Your Library from Another Computer"),
                                  QStringLiteral("If you already use vesk with sync"), {}, alternatives_));
  }
  zone->addWidget(alternatives_);
  importColumn_->addWidget(dropZone_);
  panel_ = new ImportPanel(model_, actions_, importColumn_);
  importColumn_->addWidget(panel_);

  columns_->addWidget(intro_, 1, Qt::AlignTop);
  columns_->addWidget(importColumn_, 1, Qt::AlignTop);
  // Starts out side by side, 1000 being above the limit of 900, until the viewport reports its
  // real width.
  setColumnWidth(1000);

  // Shared by both buttons. During an import it explains itself with an alert rather than opening
  // the picker, even though refresh also disables the toolbar button for that time.
  auto choose = [self] {
    if (!self) return;
    if (self->model_.importing()) {
      self->model_.setProblemAlert(kStillAddingBooks);
      return;
    }
    self->model_.setFileImporterShown(true);
  };
  connect(addBooks_, &QPushButton::clicked, this, choose);
  connect(chooseBooks_, &QPushButton::clicked, this, choose);

  // The whole page is the target, not just the dashed zone, so files can be dropped on the
  // introduction too.
  drop_ = new FileDropTarget(this, [self] { return self && self->acceptsImport(); });
  connect(drop_, &FileDropTarget::dropped, this, [self](const QList<QUrl>& files) {
    if (self) self->model_.importFiles(localPaths(files));
  });
  // acceptsImport also says no when there is no environment in library mode. The alert speaks of a
  // running import, so it is kept to that case.
  connect(drop_, &FileDropTarget::refused, this, [self](const QList<QUrl>&) {
    if (self && self->model_.importing()) self->model_.setProblemAlert(kStillAddingBooks);
  });

  // panel_ connected itself to the same signals in its constructor, so it has refreshed by the
  // time the page switches to it.
  for (auto signal : {&AppModel::importItemsChanged, &AppModel::importingChanged, &AppModel::booksChanged})
    connect(&model_, signal, this, &FirstRunView::refresh);
  refresh();
}

// Asked when a drag enters and again at the drop, so an import that starts in between still leads
// to a refusal.
bool FirstRunView::acceptsImport() const {
  const auto& env = model_.environment();
  return env && env->mode() == shell::AppEnvironment::Mode::library && !model_.importing();
}

// Widths up to and including 900 stack the columns, 901 and more put them side by side. Stacked
// columns lose their maximum widths so that each can fill the page.
void FirstRunView::setColumnWidth(int width) {
  const bool wide = width > 900;
  // Runs on every resize, so it returns early while the arrangement already fits the width.
  if (wide == wide_ && columns_->direction() == (wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) return;
  wide_ = wide;
  columns_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  columns_->setSpacing(wide ? 48 : 32);
  intro_->setMaximumWidth(wide ? 440 : QWIDGETSIZE_MAX);
  importColumn_->setMaximumWidth(wide ? 520 : QWIDGETSIZE_MAX);
}

bool FirstRunView::eventFilter(QObject* watched, QEvent* event) {
  // One filter serves two objects: the window, for its key presses, and the scroll area's
  // viewport, for its size. The window's own resizes must not get past this point, or their width
  // would be taken for the page's.
  if (watched == window()) {
    if (event->type() == QEvent::KeyPress && pressDefaultButton(*static_cast<QKeyEvent*>(event))) return true;
    return false;
  }
  if (event->type() == QEvent::Resize) {
    const QSize size = static_cast<QResizeEvent*>(event)->size();
    setColumnWidth(size.width());
    // The import's rows scroll inside the card, which fits the visible page less its margins.
    if (panel_) panel_->setAvailableHeight(size.height() - 80);
  }
  return false;
}

// Returns true only if a button was clicked, which makes the filter swallow the key. Enter on the
// keypad carries KeypadModifier, so that one is ignored, while Ctrl or Shift with Return is left
// alone. The filter stays on the window while the view is hidden, hence the visibility check.
bool FirstRunView::pressDefaultButton(const QKeyEvent& key) {
  if ((key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) ||
      (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !isVisible())
    return false;
  // Return that reached the window went unused below it; a name being typed keeps its own.
  const QWidget* focus = QApplication::focusWidget();
  if (focus && (focus->inherits("QLineEdit") || focus->inherits("QAbstractSpinBox") ||
                focus->inherits("QTextEdit") || focus->inherits("QPlainTextEdit")))
    return false;
  QPushButton* button = importColumn_->currentWidget() == dropZone_ ? chooseBooks_ : panel_->defaultButton();
  // There is no button while the panel's import is still working; the key is then passed on
  // unused.
  if (!button || !button->isVisible() || !button->isEnabled()) return false;
  button->click();
  return true;
}

void FirstRunView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window's default action: Return acts as the column's prominent button, as in a dialog.
  window()->installEventFilter(this);
  updateTitle();
}

void FirstRunView::refresh() {
  // The panel shows from the moment an import starts, before its files are found.
  const bool panel = model_.importing() || !model_.importItems().empty();
  // Must be worked out before the page is switched. Scrolling happens on arrival only, so later
  // refreshes during the import don't undo the user's own scrolling.
  const bool arriving = panel && importColumn_->currentWidget() != panel_;
  importColumn_->setCurrentWidget(panel ? static_cast<QWidget*>(panel_) : dropZone_);
  if (arriving) showImportColumn();
  addBooks_->setEnabled(!model_.importing());
  updateTitle();
}

// Stacked below the introduction in a narrow window, the import's rows would start below the
// fold: the page scrolls them up to its top.
void FirstRunView::showImportColumn() {
  if (wide_) return;
  // Switching the page only marks the layouts as outdated. Activating them now, outer before
  // inner, gives the column its new position before it is measured.
  scroll_->widget()->layout()->activate();
  columns_->activate();
  // Leaves 16 px of the page visible above the column: a column at 640 scrolls to 624. The scroll
  // bar limits the value to its range.
  scroll_->verticalScrollBar()->setValue(importColumn_->mapTo(scroll_->widget(), QPoint(0, 0)).y() - 16);
}

void FirstRunView::updateTitle() {
  // While hidden, the page leaves the window's title alone; showEvent calls this again to catch
  // up.
  if (!isVisible()) return;
  // Counted in place: this runs on every step of an import.
  const auto& books = model_.books();
  window()->setWindowTitle(QStringLiteral("Library \u2014 ") +
                           bookCountText(std::count_if(books.begin(), books.end(), [](const library::Book& b) { return !b.trashed; })));
}

// The sample goes through the same import as any other file. Without one, the file picker opens
// instead.
void FirstRunView::openSampleBook() {
  if (const auto sample = AppModel::sampleBookURL()) {
    model_.importFiles({std::filesystem::path(sample->toStdString())});
    return;
  }
  model_.setFileImporterShown(true);
}

void FirstRunView::restoreFromBackup() {
  // The pane is chosen before the settings open, so that they can come up on the backups.
  Preferences::shared().setSettingsPane(QStringLiteral("backups"));
  if (actions_.openSettings) actions_.openSettings();
  model_.setRestoreStep(AppModel::RestoreStep::choose);
}

}  // namespace vesk::window
