/*
 * Builds the tab for one book's files and keeps it current without rebuilding it. The constructor
 * makes the fixed frame, and setBook() then runs one show step for each part that varies. Those
 * steps compare the new state with what is already shown, and make or delete widgets only where
 * the two differ. The monitored file comes from the model, looked up by bookID_, not from the
 * book. PathLabel fits that file's path to two lines by measuring it at the current width.
 */
#include "vesk/libraryviews/inspector_copies_tab.h"

#include "vesk/import/monitoring_operations.h"
#include "vesk/libraryviews/copies_rows.h"
#include "vesk/libraryviews/inspector_section.h"
#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/window/fonts.h"
#include "vesk/window/info_row.h"
#include "vesk/window/pill.h"
#include "vesk/window/status_label.h"
#include "vesk/window/title_accessory_row.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vesk::libraryviews {

using window::PaletteColor;

namespace {

QFont fileNameFont() {
  QFont font = window::monoFont(12);
  font.setWeight(QFont::Medium);
  return font;
}

QWidget* column(QWidget* parent, int spacing) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return w;
}

// The cast is unchecked: pass only a widget whose layout is a QVBoxLayout, as column() makes them
// and as the constructor gives the tab itself.
QVBoxLayout* box(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }


}  // namespace

// setBook() comes last because it writes through file_, size_, digest_, facts_, olderList_ and
// copies_ without testing them for null. The order of the sections matters too:
// showMonitoredFile() inserts its own between these two by index.
CopiesTab::CopiesTab(shell::AppModel& model, const library::Book& book, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addWidget(new InspectorSection(QStringLiteral("Original Files"), originalFiles(), this));
  copies_ = column(nullptr, 8);
  QWidget* prepared = column(nullptr, 8);
  box(prepared)->addWidget(copies_);
  box(prepared)->addWidget(secondaryLabel(QStringLiteral("Prepared copies can always be made again from the original. "
                                                         "A reader\u2019s copy is not a backup of the original file."),
                                          window::textFont(window::TextStyle::caption), prepared));
  layout->addWidget(new InspectorSection(QStringLiteral("Prepared Copies"), prepared, this));
  setBook(book);
}

// bookID_ is set before the steps because showMonitoredFile() looks the file up by it. The steps
// themselves don't depend on one another.
void CopiesTab::setBook(const library::Book& book) {
  bookID_ = book.id;
  file_->setText(book.file);
  size_->setValue(book.size);
  showIntegrity(book);
  digest_->setText(fingerprint(book.sourceSHA256));
  showOlderFiles(book);
  showMonitoredFile();
  showCopies(book);
}

QWidget* CopiesTab::originalFiles() {
  QWidget* content = column(this, 8);
  auto* current = new RoundedBox(PaletteColor::greenWash, PaletteColor::green, 0.3, content);
  current->setObjectName(QStringLiteral("currentFile"));
  current->body()->setSpacing(8);
  auto* head = new QWidget(current);
  file_ = textLabel(QString(), fileNameFont(), head);
  makeSelectable(file_);
  new window::TitleAccessoryRow(file_, new window::Pill(QStringLiteral("In Use"), window::Pill::Tone::green), head);
  current->body()->addWidget(head);
  facts_ = column(current, 4);
  facts_->setFont(window::textFont(window::TextStyle::callout));
  size_ = new window::InfoRow(QStringLiteral("Size"), QString(), facts_);
  box(facts_)->addWidget(size_);
  digest_ = textLabel(QString(), window::monoFont(11.5), facts_);
  makeSelectable(digest_);
  box(facts_)->addWidget(new window::InfoRow(QStringLiteral("Fingerprint"), digest_, facts_));
  current->body()->addWidget(facts_);
  box(content)->addWidget(current);
  olderList_ = column(content, 8);
  // Hidden to agree with older_, which starts empty: for a book with no earlier files
  // showOlderFiles() returns before it reaches setVisible().
  olderList_->hide();
  box(content)->addWidget(olderList_);
  return content;
}

// The colour is chosen only when the row is made, so a change to or from a warning needs a new
// row. When a whole original goes missing, warns is true against integrityWarns_ false: the row is
// deleted and made again in rust. With no text the row goes and none replaces it.
void CopiesTab::showIntegrity(const library::Book& book) {
  const std::optional<QString> text = integrityText(book, model_.now(), library::Calendar::current());
  const bool warns = book.originalMissing || book.originalDamaged;
  // A row that turns to or from a warning is made again in its colour.
  if (integrity_ && (!text || warns != integrityWarns_)) {
    delete integrity_;
    integrity_ = nullptr;
  }
  if (!text) return;
  if (integrity_) return integrity_->setValue(*text);
  integrity_ = new window::InfoRow(QStringLiteral("Integrity"), *text, facts_);
  integrity_->setObjectName(QStringLiteral("integrity"));
  integrityWarns_ = warns;
  if (warns) followTextColor(integrity_->value(), [] { return window::paletteColor(PaletteColor::rust); });
  // Index 1 is between Size, at 0, and Fingerprint, which moves down to 2.
  box(facts_)->insertWidget(1, integrity_);
}

// Earlier versions are few and rarely change: their cards are made again when they do.
void CopiesTab::showOlderFiles(const library::Book& book) {
  if (book.olderFiles == older_) return;
  older_ = book.olderFiles;
  // A layout item doesn't own its widget, so the card and its item are deleted separately.
  while (QLayoutItem* item = box(olderList_)->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QPointer<shell::AppModel> m(&model_);
  for (const QString& older : older_) {
    auto* card = new RoundedBox(std::nullopt, PaletteColor::line, 1, olderList_);
    card->setObjectName(QStringLiteral("earlierFile"));
    card->setAccessibleName(older);
    card->body()->setSpacing(4);
    auto* head = new QWidget(card);
    new window::TitleAccessoryRow(textLabel(older, fileNameFont(), head),
                                  new window::Pill(QStringLiteral("Earlier Version, Kept"), window::Pill::Tone::neutral),
                                  head);
    card->body()->addWidget(head);
    card->body()->addWidget(secondaryLabel(QStringLiteral("Passages saved in it are mapped to the current edition; "
                                                          "any that moved are marked approximate."),
                                           window::textFont(window::TextStyle::callout), card));
    QPushButton* check = linkButton(QStringLiteral("Check Approximate Ones"), card);
    QObject::connect(check, &QPushButton::clicked, card, [m] {
      if (!m) return;
      m->setSavedToCheck(true);
      m->setSidebar(library::SidebarItem::saved());
    });
    card->body()->addWidget(check);
    box(olderList_)->addWidget(card);
  }
  olderList_->setVisible(!older_.empty());
}

// With no entry for the book, or no monitoring at all, the section is taken away; with one it is
// made if needed and then filled. It is reused when another monitored book is shown, so whatever
// differs between books is set after the making.
void CopiesTab::showMonitoredFile() {
  const import::MonitoringSnapshot::File* entry = nullptr;
  if (const auto* monitoring = model_.monitoring()) {
    const auto& files = monitoring->monitoring().files;
    if (const auto it = files.find(bookID_); it != files.end()) entry = &it->second;
  }
  if (!entry) {
    if (monitored_) {
      retire(monitored_);
      monitored_ = nullptr;
    }
    return;
  }
  if (!monitored_) {
    QWidget* content = column(nullptr, 6);
    path_ = new PathLabel(QString(), content);
    box(content)->addWidget(path_);
    note_ = textLabel(QString(), window::textFont(window::TextStyle::callout), content);
    note_->setObjectName(QStringLiteral("monitoredNote"));
    followTextColor(note_, [this] {
      return noteWarns_ ? window::paletteColor(PaletteColor::rust) : window::secondaryColor();
    });
    box(content)->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPointer<shell::AppModel> m(&model_);
    QPushButton* reveal = linkButton(QStringLiteral("Show Monitored File in Files"), content);
    // bookID_ is read at the click, not copied here, since the section may by then show another
    // book. The content is the connection's context, so the connection ends with it.
    QObject::connect(reveal, &QPushButton::clicked, content, [this, m] {
      if (m && m->monitoring()) m->monitoring()->revealMonitoredFile(bookID_);
    });
    QPushButton* ignore = linkButton(QStringLiteral("Stop Following This File"), content);
    QObject::connect(ignore, &QPushButton::clicked, content, [this, m] {
      if (m && m->monitoring()) m->monitoring()->ignoreMonitoredFile(bookID_);
    });
    buttons->addWidget(reveal);
    buttons->addWidget(ignore);
    buttons->addStretch(1);
    box(content)->addLayout(buttons);
    monitored_ = new InspectorSection(QStringLiteral("Monitored File"), content, this);
    monitored_->setObjectName(QStringLiteral("monitoredFile"));
    // Goes after Original Files, at 0, and pushes Prepared Copies from 1 to 2.
    box(this)->insertWidget(1, monitored_);
    monitored_->show();
  }
  path_->setPath(homeRelativePath(entry->url.toLocalFile(), QDir::homePath()));
  note_->setText(entry->note(model_.now()));
  const bool warns = entry->error || entry->missing;
  if (warns != noteWarns_) {
    noteWarns_ = warns;
    setTextColor(note_, warns ? window::paletteColor(PaletteColor::rust) : window::secondaryColor());
  }
}

CopiesTab::CopyCard CopiesTab::copyCard(const CopyRow& row) {
  auto* card = new RoundedBox(std::nullopt, PaletteColor::line, 1, copies_);
  card->setObjectName(QStringLiteral("copyRow"));
  card->setAccessibleName(row.reader);
  card->body()->setSpacing(3);
  auto* head = new QWidget(card);
  QLabel* title = textLabel(row.reader, window::textFont(window::TextStyle::body, QFont::DemiBold), head);
  // A reader's name is short; unwrapped, the row's measure of it is exact.
  title->setWordWrap(false);
  // With no state, an empty widget of size zero stands in as the accessory. The null pointer is
  // kept in the CopyCard, where showCopies() uses it to match rows without a state.
  window::StatusLabel* state = row.state.isEmpty() ? nullptr : new window::StatusLabel(row.kind, row.state, 9);
  QWidget* accessory = state ? static_cast<QWidget*>(state) : new QWidget;
  if (!state) accessory->setFixedSize(0, 0);
  accessory->setFont(window::textFont(window::TextStyle::callout));
  new window::TitleAccessoryRow(title, accessory, head);
  card->body()->addWidget(head);
  QLabel* detail = secondaryLabel(row.detail, window::textFont(window::TextStyle::caption), card);
  card->body()->addWidget(detail);
  return {row.reader, card, state, detail};
}

// Reuses a card when its reader matches and both it and the row have a state, or both have none.
// With cards A and B and rows B and C, B is updated in place, C is made, A is deleted, and the
// layout ends as B, C. A row that gains or loses its state gets a new card.
void CopiesTab::showCopies(const library::Book& book) {
  std::vector<CopyCard> kept;
  for (const CopyRow& row : copyRows(book)) {
    const auto same = std::find_if(cards_.begin(), cards_.end(), [&](const CopyCard& c) {
      return c.card && c.reader == row.reader && (c.state != nullptr) == !row.state.isEmpty();
    });
    if (same == cards_.end()) {
      kept.push_back(copyCard(row));
      continue;
    }
    if (same->state) same->state->set(row.kind, row.state);
    same->detail->setText(row.detail);
    kept.push_back(*same);
    // Marks the card as taken: a second row for the same reader can't claim it, and the loop below
    // deletes only unclaimed cards.
    same->card = nullptr;
  }
  for (const CopyCard& gone : cards_)
    if (gone.card) delete gone.card;
  // The cards in the rows' order.
  for (const CopyCard& card : kept) box(copies_)->removeWidget(card.card);
  for (const CopyCard& card : kept) box(copies_)->addWidget(card.card);
  cards_ = std::move(kept);
}

PathLabel::PathLabel(const QString& path, QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setFont(window::monoFont(11.5));
  setWordWrapMode(QTextOption::WrapAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // With no margin the text wraps at the full viewport width, the same width that lines() measures
  // with.
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setPath(path);
}

void PathLabel::setPath(const QString& path) {
  if (path == path_ && !toPlainText().isEmpty()) return;
  path_ = path;
  setToolTip(plainTooltip(path));
  setAccessibleName(path);
  setPlainText(width() > 0 ? shownText(viewport()->width()) : path);
  updateGeometry();
}

// Lays the text out off screen with the label's font and wrap mode. Each line needs its width
// before the next is created, because the next starts where it ends. A width of zero or less
// counts as 1.
int PathLabel::lines(const QString& text, int width) const {
  QTextLayout layout(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int count = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    ++count;
  }
  layout.endLayout();
  return count;
}

// A binary search on how many characters to keep: low is taken to fit, high is the most still
// possible. For 20 characters of which 13 fit, it tries 10, 15, 12, 13 and 14, and ends with low
// at 13: 6 from the start and 7 from the end.
QString PathLabel::shownText(int width) const {
  if (lines(path_, width) <= 2) return path_;
  // The most characters that still fit, kept from both ends.
  qsizetype low = 0, high = path_.size();
  while (low < high) {
    // Rounded up so that low moves on: with low 4 and high 5, rounding down would try 4 again
    // without end.
    const qsizetype keep = (low + high + 1) / 2;
    const QString candidate = path_.left(keep / 2) + QStringLiteral("\u2026") + path_.right(keep - keep / 2);
    if (lines(candidate, width) <= 2) low = keep;
    else high = keep - 1;
  }
  return path_.left(low / 2) + QStringLiteral("\u2026") + path_.right(low - low / 2);
}

// Capped at two lines because shownText() cuts to two. With a line spacing of 15, one line takes
// 17 pixels and two take 32.
int PathLabel::heightForWidth(int width) const {
  return std::min(2, lines(path_, width)) * fontMetrics().lineSpacing() + 2;
}

QSize PathLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(path_), heightForWidth(width())}; }

QSize PathLabel::minimumSizeHint() const { return {40, fontMetrics().lineSpacing() + 2}; }

// Setting the fixed height can bring a second resize. It settles there, because the height is
// worked out from the width and the path alone, and both comparisons then find nothing to change.
void PathLabel::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const int w = viewport()->width();
  const QString shown = shownText(w);
  if (toPlainText() != shown) setPlainText(shown);
  const int h = heightForWidth(w);
  if (height() != h) setFixedHeight(h);
}

}  // namespace vesk::libraryviews
