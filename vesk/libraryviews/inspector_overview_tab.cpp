#include "vesk/libraryviews/inspector_overview_tab.h"

#include "vesk/libraryviews/inspector_section.h"
#include "vesk/libraryviews/book_actions.h"
#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/libraryviews/place_box.h"
#include "vesk/window/callout.h"
#include "vesk/window/flow_row.h"
#include "vesk/window/fonts.h"
#include "vesk/window/info_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vesk::libraryviews {

using library::ReadingStatus;

namespace {

QLabel* richLabel(const QString& html, QWidget* parent) {
  auto* label = new QLabel(html, parent);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  return label;
}

const QString kSemibold = QStringLiteral("<span style=\"font-weight:600\">");

}  // namespace

OverviewTab::OverviewTab(shell::AppModel& model, const library::Book& book, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);

  if (book.copy == library::CopyStatus::attention && book.problem) {
    auto* text = richLabel(kSemibold + QStringLiteral("This book couldn\u2019t be prepared.</span> ") +
                               escaped(*book.problem) +
                               QStringLiteral(" The original is kept; nothing on your readers changed."),
                           this);
    auto* callout = new window::Callout(window::Callout::Kind::attention, text, this);
    callout->setObjectName(QStringLiteral("problemCallout"));
    callout->setAccessibleName(QStringLiteral("This book couldn\u2019t be prepared. ") + *book.problem +
                               QStringLiteral(" The original is kept; nothing on your readers changed."));
    layout->addWidget(callout);
  }
  if (!book.missingGlyphs.isEmpty()) {
    const QFont mono = window::monoFont(12);
    const qsizetype letters = letterCount(book.missingGlyphs);
    auto* text = richLabel(kSemibold + library::missingLettersText(letters) +
                               QStringLiteral(".</span> <span style=\"font-family:'") + escaped(mono.family()) +
                               QStringLiteral("'; font-size:12px\">") + escaped(book.missingGlyphs) +
                               (letters == 1 ? QStringLiteral("</span> isn\u2019t") : QStringLiteral("</span> aren\u2019t")) +
                               QStringLiteral(" in the reader\u2019s type. Everything else reads normally."),
                           this);
    auto* callout = new window::Callout(window::Callout::Kind::attention, text, this);
    callout->setObjectName(QStringLiteral("lettersCallout"));
    layout->addWidget(callout);
  }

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
  status_->setCurrentIndex(status_->findData(static_cast<int>(book.status)));
  status_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  readingRow->addWidget(status_);
  readingRow->addStretch(1);
  QPointer<shell::AppModel> m(&model);
  connect(status_, &QComboBox::activated, this, [this, m, id = book.id, current = book.status](int index) {
    const auto chosen = static_cast<ReadingStatus>(status_->itemData(index).toInt());
    if (m && chosen != current) m->setReadingStatus(chosen, id);
  });
  layout->addWidget(new InspectorSection(QStringLiteral("Reading"), reading, this));

  // Reading Place: an unread book has none to show, whatever is stored.
  QWidget* place = nullptr;
  if (book.lastPlace && book.status != ReadingStatus::unread) {
    place = new PlaceBox(*book.lastPlace, model.now());
  } else {
    QLabel* none = secondaryLabel(QStringLiteral("No reading place collected yet. It arrives when a reader that holds "
                                                 "this book connects, and every reader then opens it there."),
                                  window::textFont(window::TextStyle::callout), nullptr);
    none->setObjectName(QStringLiteral("noPlace"));
    place = none;
  }
  layout->addWidget(new InspectorSection(QStringLiteral("Reading Place"), place, this));

  // Collections: a chip per collection, then a menu of the others.
  auto* chips = new QWidget(this);
  auto* flow = new window::FlowRow(6, chips);
  for (const QString& name : book.collections) flow->addWidget(new Chip(name, chips));
  add_ = new QToolButton(chips);
  add_->setText(QStringLiteral("Add\u2026"));
  add_->setPopupMode(QToolButton::InstantPopup);
  add_->setFont(window::textFont(window::TextStyle::callout));
  auto* menu = new QMenu(add_);
  add_->setMenu(menu);
  connect(menu, &QMenu::aboutToShow, menu, [menu, m, id = book.id, in = book.collections] {
    menu->clear();
    if (!m) return;
    for (const QString& name : collectionsToAdd(m->collections(), in))
      menu->addAction(menuText(name), menu, [m, id, name] {
        if (m) m->addToCollection({id}, name);
      });
  });
  flow->addWidget(add_);
  layout->addWidget(new InspectorSection(QStringLiteral("Collections"), chips, this));

  auto* info = new QWidget(this);
  info->setFont(window::textFont(window::TextStyle::callout));
  auto* infoRows = new QVBoxLayout(info);
  infoRows->setContentsMargins(0, 0, 0, 0);
  infoRows->setSpacing(4);
  infoRows->addWidget(new window::InfoRow(QStringLiteral("Language"), book.language, info));
  infoRows->addWidget(new window::InfoRow(QStringLiteral("Added"), book.addedText(), info));
  infoRows->addWidget(new window::InfoRow(QStringLiteral("Format"), book.format, info));
  layout->addWidget(new InspectorSection(QStringLiteral("Information"), info, this));
}

}  // namespace vesk::libraryviews
