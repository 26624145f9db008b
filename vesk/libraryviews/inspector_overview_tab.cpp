#include "vesk/libraryviews/inspector_overview_tab.h"

#include "vesk/library/book_attention.h"
#include "vesk/libraryviews/inspector_section.h"
#include "vesk/libraryviews/book_actions.h"
#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/libraryviews/place_box.h"
#include "vesk/window/breaking_label.h"
#include "vesk/window/callout.h"
#include "vesk/window/flow_row.h"
#include "vesk/window/fonts.h"
#include "vesk/window/info_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::libraryviews {

using library::ReadingStatus;

namespace {

QLabel* richLabel(const QString& html, QWidget* parent,
                  QFont::StyleStrategy strategy = QFont::PreferDefault) {
  auto* label = new window::BreakingLabel(html, parent);
  // Only the strategy is set: the rest of the font is the callout's.
  if (strategy != QFont::PreferDefault) {
    QFont font;
    font.setStyleStrategy(strategy);
    label->setFont(font);
  }
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  return label;
}

const QString kSemibold = QStringLiteral("<span style=\"font-weight:600\">");

// A run of letters with no space has nowhere to wrap and would set the inspector's least width:
// a zero-width space between its clusters lets the line wrap anywhere. The "U+…" names of
// invisible letters stay whole.
QString wrappingAnywhere(const QString& text) {
  const auto letter = [&](qsizetype i) { return text.at(i).unicode() >= 0x80 && !text.at(i).isSpace(); };
  QString out;
  out.reserve(text.size() * 2);
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype from = 0;
  for (qsizetype to = clusters.toNextBoundary(); to != -1; to = clusters.toNextBoundary()) {
    if (from > 0 && letter(from - 1) && letter(from)) out += QChar(0x200B);
    out += QStringView(text).mid(from, to - from);
    from = to;
  }
  return out;
}

// Makes, keeps or removes one callout: it is made again only when its text changes.
void placeCallout(QVBoxLayout* layout, int index, window::Callout*& callout, QString& shown, const QString& html,
                  const QString& name, QWidget* parent,
                  QFont::StyleStrategy strategy = QFont::PreferDefault) {
  if (callout && shown == html) return;
  delete callout;
  callout = nullptr;
  shown = html;
  if (html.isEmpty()) return;
  callout =
      new window::Callout(window::Callout::Kind::attention, richLabel(html, nullptr, strategy), parent);
  callout->setObjectName(name);
  layout->insertWidget(index, callout);
}

}  // namespace

OverviewTab::OverviewTab(shell::AppModel& model, const library::Book& book, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(18);
  showCallouts(book);

  // Reading: the status, written at once.
  auto* reading = new QWidget(this);
  auto* readingRow = new QHBoxLayout(reading);
  readingRow->setContentsMargins(0, 0, 0, 0);
  readingRow->setSpacing(8);
  readingRow->addWidget(new QLabel(QStringLiteral("Status"), reading));
  status_ = new QComboBox(reading);
  status_->setAccessibleName(QStringLiteral("Status"));
  for (ReadingStatus s : library::allCases<ReadingStatus>())
    status_->addItem(readingStatusTitle(s), static_cast<int>(s));
  status_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  readingRow->addWidget(status_);
  readingRow->addStretch(1);
  QPointer<shell::AppModel> m(&model);
  connect(status_, &QComboBox::activated, this, [this, m](int index) {
    const auto chosen = static_cast<ReadingStatus>(status_->itemData(index).toInt());
    if (m && chosen != shownStatus_) m->setReadingStatus(chosen, bookID_);
  });
  layout_->addWidget(new InspectorSection(QStringLiteral("Reading"), reading, this));

  place_ = new InspectorSection(QStringLiteral("Reading Place"), new QWidget, this);
  layout_->addWidget(place_);

  // Collections: a chip per collection, then a menu of the others.
  chips_ = new QWidget(this);
  flow_ = new window::FlowRow(6, chips_);
  add_ = new QToolButton(chips_);
  add_->setText(QStringLiteral("Add\u2026"));
  add_->setPopupMode(QToolButton::InstantPopup);
  add_->setFont(window::textFont(window::TextStyle::callout));
  auto* menu = new QMenu(add_);
  add_->setMenu(menu);
  connect(menu, &QMenu::aboutToShow, menu, [this, menu, m] {
    menu->clear();
    if (!m) return;
    for (const QString& name : collectionsToAdd(m->collections(), collections_))
      menu->addAction(menuText(name), menu, [m, id = bookID_, name] {
        if (m) m->addToCollection({id}, name);
      });
  });
  flow_->addWidget(add_);
  layout_->addWidget(new InspectorSection(QStringLiteral("Collections"), chips_, this));

  auto* info = new QWidget(this);
  info->setFont(window::textFont(window::TextStyle::callout));
  auto* infoRows = new QVBoxLayout(info);
  infoRows->setContentsMargins(0, 0, 0, 0);
  infoRows->setSpacing(4);
  language_ = new window::InfoRow(QStringLiteral("Language"), QString(), info);
  added_ = new window::InfoRow(QStringLiteral("Added"), QString(), info);
  format_ = new window::InfoRow(QStringLiteral("Format"), QString(), info);
  for (QWidget* row : {language_, added_, format_}) infoRows->addWidget(row);
  layout_->addWidget(new InspectorSection(QStringLiteral("Information"), info, this));
  setBook(book);
}

void OverviewTab::setBook(const library::Book& book) {
  // A restore is offered from a backup as its copy is now: a book shown anew has it looked at.
  if (book.id != bookID_ && (book.originalMissing || book.originalDamaged)) model_.lookForOriginals();
  bookID_ = book.id;
  showCallouts(book);
  shownStatus_ = book.status;
  status_->setCurrentIndex(status_->findData(static_cast<int>(book.status)));
  showPlace(book);
  showCollections(book);
  language_->setValue(book.language);
  added_->setValue(book.addedText());
  format_->setValue(book.format);
}

void OverviewTab::showCallouts(const library::Book& book) {
  // A missing original comes first: a failed preparation's "the original is kept" isn't true then.
  QString problem, plain;
  if (book.originalMissing && model_.incompleteOriginals().contains(book.sourceSHA256)) {
    // A file still coming back is not yet what it is: nothing is offered for it.
    plain = QStringLiteral("The original file is shorter than its original: it may still be being copied.");
    problem = kSemibold + QStringLiteral("The original file is shorter than its original:</span> it may still be being "
                                         "copied.");
  } else if (book.originalMissing) {
    // Restoring is offered only from a backup known to hold it whole, as the backups pane does.
    const QString remedy = model_.originalGoneRemedy(book.sourceSHA256);
    plain = QStringLiteral("The original file isn\u2019t on this computer. ") + remedy;
    problem = kSemibold + QStringLiteral("The original file isn\u2019t on this computer.</span> ") + escaped(remedy);
  } else if (book.originalDamaged) {
    const QString remedy = model_.originalGoneRemedy(book.sourceSHA256);
    plain = QStringLiteral("The original file doesn\u2019t match its fingerprint: it changed on this computer\u2019s disk. ") +
            remedy;
    problem = kSemibold + QStringLiteral("The original file doesn\u2019t match its fingerprint:</span> it changed on this "
                                         "computer\u2019s disk. ") + escaped(remedy);
  } else if (book.copy == library::CopyStatus::attention && book.problem) {
    plain = QStringLiteral("This book couldn\u2019t be prepared. ") + *book.problem +
            QStringLiteral(" The original is kept; nothing on your readers changed.");
    problem = kSemibold + QStringLiteral("This book couldn\u2019t be prepared.</span> ") + escaped(*book.problem) +
              QStringLiteral(" The original is kept; nothing on your readers changed.");
  }
  placeCallout(layout_, 0, problem_, problemText_, problem, QStringLiteral("problemCallout"), this);
  if (problem_) problem_->setAccessibleName(plain);

  QString letters;
  QFont::StyleStrategy strategy = QFont::PreferDefault;
  if (!book.missingGlyphs.isEmpty()) {
    const QString shown = library::missingLettersShown(book.missingGlyphs);
    // Where no installed font holds them, the whole paragraph doesn't fall back: a span can't
    // say so.
    const QFont type = window::fontFor(window::monoFont(12), shown);
    strategy = type.styleStrategy();
    QStringList families;
    for (const QString& family : type.families())
      families.append(QLatin1Char('\'') + escaped(family) + QLatin1Char('\''));
    const qsizetype count = letterCount(book.missingGlyphs);
    letters = kSemibold + library::missingLettersText(count) +
              QStringLiteral(".</span> <span style=\"font-family:") + families.join(QStringLiteral(", ")) +
              QStringLiteral("; font-size:12px\">") + escaped(wrappingAnywhere(shown)) +
              (count == 1 ? QStringLiteral("</span> isn\u2019t") : QStringLiteral("</span> aren\u2019t")) +
              QStringLiteral(" in the reader\u2019s type. Everything else reads normally.");
  }
  placeCallout(layout_, problem_ ? 1 : 0, letters_, lettersText_, letters, QStringLiteral("lettersCallout"), this,
               strategy);
}

// An unread book has no place to show, whatever is stored.
void OverviewTab::showPlace(const library::Book& book) {
  if (book.lastPlace && book.status != ReadingStatus::unread) {
    if (placeBox_) return placeBox_->set(*book.lastPlace, model_.now());
    placeBox_ = new PlaceBox(*book.lastPlace, model_.now());
    place_->setContent(placeBox_);
    return;
  }
  if (!placeBox_ && place_->content()->objectName() == QLatin1String("noPlace")) return;
  placeBox_ = nullptr;
  QLabel* none = secondaryLabel(QStringLiteral("No reading place collected yet. It arrives when a reader that holds "
                                               "this book connects, and every reader then opens it there."),
                                window::textFont(window::TextStyle::callout), nullptr);
  none->setObjectName(QStringLiteral("noPlace"));
  place_->setContent(none);
}

// The chips are made again only when the collections differ; the menu button stays last.
void OverviewTab::showCollections(const library::Book& book) {
  if (book.collections == collections_ && flow_->count() == static_cast<int>(collections_.size()) + 1) return;
  collections_ = book.collections;
  for (Chip* chip : chips_->findChildren<Chip*>(Qt::FindDirectChildrenOnly)) delete chip;
  flow_->removeWidget(add_);
  for (const QString& name : collections_) flow_->addWidget(new Chip(name, chips_));
  flow_->addWidget(add_);
}

}  // namespace vesk::libraryviews
