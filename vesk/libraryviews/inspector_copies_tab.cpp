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

QVBoxLayout* box(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

QWidget* originalFiles(shell::AppModel& model, const library::Book& book, QWidget* parent) {
  QWidget* content = column(parent, 8);
  QPointer<shell::AppModel> m(&model);

  auto* current = new RoundedBox(PaletteColor::greenWash, PaletteColor::green, 0.3, content);
  current->setObjectName(QStringLiteral("currentFile"));
  current->body()->setSpacing(8);
  auto* head = new QWidget(current);
  QLabel* file = textLabel(book.file, fileNameFont(), head);
  makeSelectable(file);
  new window::TitleAccessoryRow(file, new window::Pill(QStringLiteral("In Use"), window::Pill::Tone::green), head);
  current->body()->addWidget(head);
  QWidget* facts = column(current, 4);
  facts->setFont(window::textFont(window::TextStyle::callout));
  box(facts)->addWidget(new window::InfoRow(QStringLiteral("Size"), book.size, facts));
  if (book.verifiedAt)
    box(facts)->addWidget(new window::InfoRow(
        QStringLiteral("Integrity"),
        QStringLiteral("Matches its SHA-256 \u00B7 checked ") +
            library::relativeDayText(*book.verifiedAt, model.now(), library::Calendar::current()),
        facts));
  QLabel* digest = textLabel(fingerprint(book.sourceSHA256), window::monoFont(11.5), facts);
  makeSelectable(digest);
  box(facts)->addWidget(new window::InfoRow(QStringLiteral("Fingerprint"), digest, facts));
  current->body()->addWidget(facts);
  box(content)->addWidget(current);

  for (const QString& older : book.olderFiles) {
    auto* card = new RoundedBox(std::nullopt, PaletteColor::line, 1, content);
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
    box(content)->addWidget(card);
  }
  return content;
}

QWidget* monitoredFile(shell::AppModel& model, const QString& bookID, const import::MonitoringSnapshot::File& entry,
                       QWidget* parent) {
  QWidget* content = column(parent, 6);
  auto* path = new PathLabel(homeRelativePath(entry.url.toLocalFile(), QDir::homePath()), content);
  box(content)->addWidget(path);
  QLabel* note = textLabel(entry.note(model.now()), window::textFont(window::TextStyle::callout), content);
  note->setObjectName(QStringLiteral("monitoredNote"));
  followTextColor(note, [warn = entry.error || entry.missing] {
    return warn ? window::paletteColor(PaletteColor::rust) : window::secondaryColor();
  });
  box(content)->addWidget(note);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  QPointer<shell::AppModel> m(&model);
  QPushButton* reveal = linkButton(QStringLiteral("Show Monitored File in Files"), content);
  QObject::connect(reveal, &QPushButton::clicked, content, [m, bookID] {
    if (m && m->monitoring()) m->monitoring()->revealMonitoredFile(bookID);
  });
  QPushButton* ignore = linkButton(QStringLiteral("Stop Following This File"), content);
  QObject::connect(ignore, &QPushButton::clicked, content, [m, bookID] {
    if (m && m->monitoring()) m->monitoring()->ignoreMonitoredFile(bookID);
  });
  buttons->addWidget(reveal);
  buttons->addWidget(ignore);
  buttons->addStretch(1);
  box(content)->addLayout(buttons);
  return content;
}

QWidget* preparedCopies(const library::Book& book, QWidget* parent) {
  QWidget* content = column(parent, 8);
  for (const CopyRow& row : copyRows(book)) {
    auto* card = new RoundedBox(std::nullopt, PaletteColor::line, 1, content);
    card->setObjectName(QStringLiteral("copyRow"));
    card->setAccessibleName(row.reader);
    card->body()->setSpacing(3);
    auto* head = new QWidget(card);
    QLabel* title = textLabel(row.reader, window::textFont(window::TextStyle::body, QFont::DemiBold), head);
    // A reader's name is short; unwrapped, the row's measure of it is exact.
    title->setWordWrap(false);
    QWidget* state = row.state.isEmpty() ? new QWidget : new window::StatusLabel(row.kind, row.state, 9);
    if (row.state.isEmpty()) state->setFixedSize(0, 0);
    state->setFont(window::textFont(window::TextStyle::callout));
    new window::TitleAccessoryRow(title, state, head);
    card->body()->addWidget(head);
    card->body()->addWidget(secondaryLabel(row.detail, window::textFont(window::TextStyle::caption), card));
    box(content)->addWidget(card);
  }
  box(content)->addWidget(secondaryLabel(QStringLiteral("Prepared copies can always be made again from the original. "
                                                        "A reader\u2019s copy is not a backup of the original file."),
                                         window::textFont(window::TextStyle::caption), content));
  return content;
}

}  // namespace

CopiesTab::CopiesTab(shell::AppModel& model, const library::Book& book, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addWidget(new InspectorSection(QStringLiteral("Original Files"), originalFiles(model, book, this), this));
  if (const auto* monitoring = model.monitoring()) {
    const auto& files = monitoring->monitoring().files;
    if (const auto it = files.find(book.id); it != files.end()) {
      auto* section =
          new InspectorSection(QStringLiteral("Monitored File"), monitoredFile(model, book.id, it->second, this), this);
      section->setObjectName(QStringLiteral("monitoredFile"));
      layout->addWidget(section);
    }
  }
  layout->addWidget(new InspectorSection(QStringLiteral("Prepared Copies"), preparedCopies(book, this), this));
}

PathLabel::PathLabel(const QString& path, QWidget* parent) : QPlainTextEdit(parent), path_(path) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setFont(window::monoFont(11.5));
  setWordWrapMode(QTextOption::WrapAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setToolTip(plainTooltip(path));
  setAccessibleName(path);
  setPlainText(path);
}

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

QString PathLabel::shownText(int width) const {
  if (lines(path_, width) <= 2) return path_;
  // The most characters that still fit, kept from both ends.
  qsizetype low = 0, high = path_.size();
  while (low < high) {
    const qsizetype keep = (low + high + 1) / 2;
    const QString candidate = path_.left(keep / 2) + QStringLiteral("\u2026") + path_.right(keep - keep / 2);
    if (lines(candidate, width) <= 2) low = keep;
    else high = keep - 1;
  }
  return path_.left(low / 2) + QStringLiteral("\u2026") + path_.right(low - low / 2);
}

int PathLabel::heightForWidth(int width) const {
  return std::min(2, lines(path_, width)) * fontMetrics().lineSpacing() + 2;
}

QSize PathLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(path_), heightForWidth(width())}; }

QSize PathLabel::minimumSizeHint() const { return {40, fontMetrics().lineSpacing() + 2}; }

void PathLabel::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const int w = viewport()->width();
  const QString shown = shownText(w);
  if (toPlainText() != shown) setPlainText(shown);
  const int h = heightForWidth(w);
  if (height() != h) setFixedHeight(h);
}

}  // namespace vesk::libraryviews
