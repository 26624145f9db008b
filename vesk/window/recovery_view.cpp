#include "vesk/window/recovery_view.h"

#include "vesk/library/display_texts.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/card.h"
#include "vesk/window/fonts.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/pill.h"
#include "vesk/window/status_glyph.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace vesk::window {

using backup::CatalogRevisions;
using shell::AppModel;
using shell::LaunchProblem;
using Action = RecoveryOption::Action;

namespace {

constexpr int kMaxEarlier = 12;

QString careHeadline() { return QStringLiteral("Your library needs a moment of care before it opens."); }

QString revisionLine(const CatalogRevisions::Revision& r, const library::Calendar& calendar) {
  return library::dateTimeText(r.taken, calendar) + QStringLiteral(" \u00B7 ") + QString::number(r.books) +
         QStringLiteral(" books");
}

QString shortTime(const QDateTime& moment, const library::Calendar& calendar) {
  return library::timeText(moment.toTimeZone(calendar.zone).time(), calendar.locale);
}

QLabel* styled(const QString& text, const QFont& font, bool secondary, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  label->setFont(font);
  if (secondary) {
    auto tint = [label] {
      QPalette pal = label->palette();
      pal.setColor(QPalette::WindowText, secondaryColor());
      label->setPalette(pal);
    };
    tint();
    QObject::connect(&Appearance::current(), &Appearance::changed, label, tint);
  }
  return label;
}

// The checkmark of a good fact, or the attention glyph of a bad one.
class FactMark final : public QWidget {
 public:
  FactMark(bool good, QWidget* parent) : QWidget(parent), good_(good) {
    setFixedSize(14, 14);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (good_) icons::paint(p, QRectF(rect()), QStringLiteral("checkmark.circle.fill"), paletteColor(PaletteColor::green));
    else paintStatusGlyph(p, QRectF(1.5, 1.5, 11, 11), CopyStatus::attention, std::nullopt, Appearance::current().kind());
  }

 private:
  bool good_;
};

// A rounded box filled and outlined in palette colours.
class RoundedBox final : public QWidget {
 public:
  RoundedBox(PaletteColor fill, std::optional<PaletteColor> outline, double outlineAlpha, double radius, QWidget* parent)
      : QWidget(parent), fill_(fill), outline_(outline), alpha_(outlineAlpha), radius_(radius) {
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor line = outline_ ? paletteColor(*outline_) : QColor(Qt::transparent);
    if (outline_) line.setAlphaF(static_cast<float>(alpha_));
    paintRoundedBox(p, QRectF(rect()), radius_, paletteColor(fill_), line, outline_ ? 1 : 0);
  }

 private:
  PaletteColor fill_;
  std::optional<PaletteColor> outline_;
  double alpha_;
  double radius_;
};

// The bordered help button, clipped to a circle.
class RoundHelpButton final : public QToolButton {
 public:
  explicit RoundHelpButton(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("?"));
    setAccessibleName(QStringLiteral("Help"));
    setFixedSize(22, 22);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor fill = isDown() ? pal.color(QPalette::Midlight).darker(110) : pal.color(QPalette::Button);
    QColor outline = pal.color(QPalette::Dark);
    outline.setAlphaF(0.55F);
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(textFont(TextStyle::body, QFont::DemiBold));
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

QWidget* statusCard(const RecoveryStatusCard& card, QWidget* parent) {
  auto* box = new RoundedBox(PaletteColor::card, PaletteColor::line, 1.0, 10, parent);
  box->setAccessibleName(card.title + QStringLiteral(", ") + card.detail);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(4);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  titleRow->addWidget(new FactMark(card.good, box));
  titleRow->addWidget(styled(card.title, textFont(TextStyle::body, QFont::DemiBold), false, box), 1);
  v->addLayout(titleRow);
  v->addWidget(styled(card.detail, textFont(TextStyle::caption), true, box));
  v->addStretch(1);
  return box;
}

QPushButton* largeButton(const QString& text, bool prominent, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setMinimumHeight(32);
  if (prominent) {
    button->setDefault(true);
    button->setAutoDefault(true);
  }
  return button;
}

QWidget* optionCard(const QString& title, const QString& detail, bool recommended, QPushButton* button,
                    QWidget* parent) {
  auto* box = recommended ? new RoundedBox(PaletteColor::greenWash, PaletteColor::green, 0.35, 12, parent)
                          : new RoundedBox(PaletteColor::card, PaletteColor::line, 1.0, 12, parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(16);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  // One line: a wrapping label beside a stretch is laid out at its narrowest.
  QLabel* heading = styled(title, serifFont(20), false, box);
  heading->setWordWrap(false);
  titleRow->addWidget(heading);
  if (recommended) titleRow->addWidget(new Pill(QStringLiteral("Recommended"), Pill::Tone::green, box));
  titleRow->addStretch(1);
  text->addLayout(titleRow);
  text->addWidget(styled(detail, textFont(TextStyle::callout), true, box));
  row->addLayout(text, 1);
  button->setParent(box);
  row->addWidget(button, 0, Qt::AlignVCenter);
  return box;
}

QWidget* headlineBlock(const QString& headline, QWidget* explanation, QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* v = new QVBoxLayout(block);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  v->addWidget(styled(headline, serifFont(36), false, block));
  explanation->setParent(block);
  v->addWidget(explanation);
  return block;
}

QWidget* technicalText(const QString& text, QWidget* parent) {
  QLabel* label = styled(text, monoFont(11.5), true, parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setContentsMargins(0, 8, 0, 0);
  return label;
}

}  // namespace

RecoveryLayout recoveryLayout(const LaunchProblem& problem, const std::vector<CatalogRevisions::Revision>& revisions,
                              int originals, const QDateTime& now, const library::Calendar& calendar) {
  RecoveryLayout out;
  switch (problem.kind) {
    case LaunchProblem::Kind::inUse:
      out.headline = QStringLiteral("Your library is open in another copy of vesk.");
      out.explanation = QStringLiteral(
          "Only one vesk at a time can change it, so that nothing is written twice. Nothing has been changed.");
      out.options = {{QStringLiteral("Try Opening Again"),
                      QStringLiteral("Quit the other vesk (another window, user or copy of the app), then try again."),
                      QStringLiteral("Try Again"), true, true, Action::tryAgain}};
      return out;
    case LaunchProblem::Kind::newer:
      out.headline = QStringLiteral("A newer vesk has used this library.");
      out.explanation = QStringLiteral(
          "It may hold things this version doesn\u2019t understand, so it isn\u2019t opened here. Nothing has been "
          "changed.");
      out.options = {{QStringLiteral("Use the Newer vesk"),
                      QStringLiteral("Open the library with the version of vesk that last used it. This version "
                                     "won\u2019t change it."),
                      QStringLiteral("Try Again"), true, false, Action::tryAgain}};
      return out;
    case LaunchProblem::Kind::damaged:
    case LaunchProblem::Kind::unreadable:
      break;
  }
  out.headline = careHeadline();
  out.explanation = QStringLiteral(
      "The file that lists your books couldn\u2019t be read, probably because the computer stopped while it was being "
      "saved. Nothing has been deleted.");
  out.status.push_back({QString::number(originals) + QStringLiteral(" original files"),
                        QStringLiteral("Kept on this computer, untouched"), originals > 0});
  if (revisions.empty()) {
    out.status.push_back({QStringLiteral("No earlier version"), QStringLiteral("None was saved"), false});
  } else {
    out.status.push_back({QStringLiteral("An earlier version"), revisionLine(revisions.front(), calendar), true});
  }
  out.status.push_back({QStringLiteral("The current catalog"), QStringLiteral("Damaged \u00B7 kept aside, untouched"), false});
  if (!revisions.empty()) {
    const QDateTime taken = revisions.front().taken;
    out.options.push_back({QStringLiteral("Open the Version from ") + shortTime(taken, calendar),
                           QStringLiteral("Everything as it was ") + library::relativeDayText(taken, now, calendar) +
                               QStringLiteral(". Changes after that are lost; the damaged file is kept beside the library."),
                           QStringLiteral("Open This Version"), true, true, Action::openNewest});
    for (std::size_t i = 1; i < revisions.size() && i <= kMaxEarlier; ++i)
      out.earlier.emplace_back(revisionLine(revisions[i], calendar) + QStringLiteral(" \u00B7 ") + revisions[i].reason,
                               revisions[i]);
  }
  out.options.push_back({QStringLiteral("Try Opening Again"),
                         QStringLiteral("Worth a try if the computer was busy, or the disk has just come back."),
                         QStringLiteral("Try Again"), revisions.empty(), false, Action::tryAgain});
  out.options.push_back({QStringLiteral("Save Every Original First"),
                         QStringLiteral("Read-only: copies your original files somewhere else without changing anything."),
                         QStringLiteral("Save All Originals\u2026"), false, false, Action::saveOriginals});
  out.technical = problem.kind == LaunchProblem::Kind::damaged ? QStringLiteral("integrity check: ") + problem.text
                                                               : problem.text;
  return out;
}

int originalsCount(const QString& libraryRoot) {
  const QDir originals(libraryRoot + QStringLiteral("/originals"));
  if (!originals.exists()) return 0;
  return static_cast<int>(originals.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
}

RecoveryView::RecoveryView(AppModel& model, WindowActions actions, QWidget* parent)
    : QScrollArea(parent), model_(model), actions_(std::move(actions)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto paper = [this] {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paletteColor(PaletteColor::paper));
    setPalette(pal);
    viewport()->setPalette(pal);
  };
  setAutoFillBackground(true);
  viewport()->setAutoFillBackground(true);
  paper();
  connect(&Appearance::current(), &Appearance::changed, this, paper);
  for (auto signal : {&AppModel::launchProblemChanged, &AppModel::recoveryPhaseChanged, &AppModel::recoveryProblemChanged,
                      &AppModel::environmentChanged})
    connect(&model_, signal, this, &RecoveryView::rebuild);
  connect(&model_, &AppModel::recoveryPercentChanged, this, [this] {
    if (progress_) progress_->setValue(model_.recoveryPercent());
  });
  rebuild();
}

void RecoveryView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  updateTitle();
}

void RecoveryView::updateTitle() {
  if (isVisible()) window()->setWindowTitle(QStringLiteral("vesk \u2014 Library paused for recovery"));
}

void RecoveryView::rebuild() {
  auto* page = new QWidget;
  page->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(40, 36, 40, 36);
  auto* holder = new QWidget(page);
  holder->setMaximumWidth(820);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);
  outer->addStretch(1);
  outer->addWidget(holder, 100);
  outer->addStretch(1);
  progress_ = nullptr;
  if (const auto& problem = model_.launchProblem()) {
    buildProblem(column, *problem);
  } else {
    switch (model_.recoveryPhase()) {
      case AppModel::RecoveryPhase::waiting: buildChoices(column); break;
      case AppModel::RecoveryPhase::working: buildWorking(column); break;
      case AppModel::RecoveryPhase::done: buildDone(column); break;
    }
  }
  column->addStretch(1);
  setWidget(page);  // deletes the previous page
  updateTitle();
}

QWidget* RecoveryView::disclosure(const QString& title, QWidget* content, bool& open, QWidget* parent) {
  auto* group = new QWidget(parent);
  auto* v = new QVBoxLayout(group);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* toggle = new QToolButton(group);
  toggle->setText(title);
  toggle->setCheckable(true);
  toggle->setChecked(open);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  toggle->setAutoRaise(true);
  v->addWidget(toggle);
  content->setParent(group);
  content->setVisible(open);
  v->addWidget(content);
  connect(toggle, &QToolButton::toggled, group, [toggle, content, &open](bool on) {
    open = on;
    toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(on);
  });
  return group;
}

void RecoveryView::buildProblem(QVBoxLayout* column, const LaunchProblem& problem) {
  QWidget* host = column->parentWidget();
  const auto revisions = model_.earlierVersions();
  const RecoveryLayout layout = recoveryLayout(problem, revisions, originalsCount(model_.libraryLocation().root),
                                               model_.now());
  column->addWidget(headlineBlock(layout.headline, styled(layout.explanation, textFont(TextStyle::title3), true, nullptr), host));
  if (const auto& said = model_.recoveryProblem()) column->addWidget(new Callout(Callout::Kind::calm, *said, host));

  if (!layout.status.empty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (const auto& card : layout.status) row->addWidget(statusCard(card, host), 1);
    column->addLayout(row);
  }
  QPointer<AppModel> model(&model_);
  for (const RecoveryOption& option : layout.options) {
    QPushButton* button = largeButton(option.button, option.prominent, host);
    switch (option.action) {
      case Action::tryAgain:
        connect(button, &QPushButton::clicked, this, [model] {
          if (model) model->reopenLibrary();
        });
        break;
      case Action::openNewest: {
        const auto newest = revisions.front();
        connect(button, &QPushButton::clicked, this, [model, newest] {
          if (model) model->openEarlierVersion(newest);
        });
        break;
      }
      case Action::saveOriginals:
        connect(button, &QPushButton::clicked, this, [model] {
          if (model) model->saveOriginalsHere();
        });
        break;
    }
    column->addWidget(optionCard(option.title, option.detail, option.recommended, button, host));
    // "Earlier versions" follows the newest version's card.
    if (option.action == Action::openNewest && revisions.size() >= 2) {
      auto* rows = new QWidget;
      auto* v = new QVBoxLayout(rows);
      v->setContentsMargins(0, 8, 0, 0);
      v->setSpacing(6);
      for (const auto& [text, revision] : layout.earlier) {
        auto* line = new QHBoxLayout;
        line->addWidget(styled(text, textFont(TextStyle::body), false, rows), 1);
        auto* open = new QPushButton(QStringLiteral("Open"), rows);
        open->setAutoDefault(false);
        const auto chosen = revision;
        connect(open, &QPushButton::clicked, this, [model, chosen] {
          if (model) model->openEarlierVersion(chosen);
        });
        line->addWidget(open);
        v->addLayout(line);
      }
      column->addWidget(disclosure(QStringLiteral("Earlier versions"), rows, earlierOpen_, host));
    }
  }
  if (layout.technical)
    column->addWidget(disclosure(QStringLiteral("Technical details"), technicalText(*layout.technical, nullptr),
                                 technicalOpen_, host));
}

void RecoveryView::buildChoices(QVBoxLayout* column) {
  QWidget* host = column->parentWidget();
  QLabel* explanation = styled(QString(), textFont(TextStyle::title3), true, nullptr);
  // Rich text here carries only our own fixed words.
  explanation->setTextFormat(Qt::RichText);
  explanation->setText(QStringLiteral(
      "The file that lists your books couldn\u2019t be read, probably because the computer stopped while it was being "
      "saved. <b>Nothing has been deleted.</b> Editing and reader transfers are paused so nothing gets overwritten."));
  column->addWidget(headlineBlock(careHeadline(), explanation, host));

  auto* facts = new QHBoxLayout;
  facts->setSpacing(10);
  for (const RecoveryStatusCard& card :
       {RecoveryStatusCard{QStringLiteral("16 original books"), QStringLiteral("All present and matching their fingerprints"), true},
        RecoveryStatusCard{QStringLiteral("A complete earlier version"),
                           QStringLiteral("Today, 13:52 \u00B7 the last one saved in full"), true},
        RecoveryStatusCard{QStringLiteral("The current catalog"), QStringLiteral("Damaged \u00B7 kept aside, untouched"), false}})
    facts->addWidget(statusCard(card, host), 1);
  column->addLayout(facts);

  QPointer<AppModel> model(&model_);
  const auto openSettings = actions_.openSettings;
  auto* options = new QVBoxLayout;
  options->setSpacing(10);
  QPushButton* open = largeButton(QStringLiteral("Open This Version"), true, host);
  connect(open, &QPushButton::clicked, this, [model] {
    if (model) model->startRecovery();
  });
  options->addWidget(optionCard(QStringLiteral("Open the Version from 13:52"),
                                QStringLiteral("Everything up to 13:52 today. Anything changed after that is listed so "
                                               "you can redo it. The damaged file is kept."),
                                true, open, host));
  QPushButton* review = largeButton(QStringLiteral("Review the Backup\u2026"), false, host);
  connect(review, &QPushButton::clicked, this, [openSettings] {
    if (openSettings) openSettings();
  });
  options->addWidget(optionCard(QStringLiteral("Restore from Your Folder Backup"),
                                QStringLiteral("\u201Cvesk backups / 2026-10-15 13.40\u201D, restore tested at 13:44. "
                                               "Shows what it will bring back before changing anything."),
                                false, review, host));
  options->addWidget(optionCard(QStringLiteral("Try Opening Again"),
                                QStringLiteral("Worth a try if another vesk window or process was busy with the library."),
                                false, largeButton(QStringLiteral("Try Again"), false, host), host));
  column->addLayout(options);

  auto* copies = new QWidget;
  auto* v = new QVBoxLayout(copies);
  v->setContentsMargins(0, 8, 0, 0);
  v->setSpacing(6);
  v->addWidget(styled(QStringLiteral("Read-only: you can save any original or the reader\u2019s factory backup without "
                                     "changing the library."),
                      textFont(TextStyle::body), true, copies));
  const std::pair<const char*, const char*> files[] = {{"middlemarch.epub", "1.9 MB \u00B7 matches"},
                                                       {"persuasion.epub", "480 KB \u00B7 matches"},
                                                       {"Xteink X3 factory backup \u00B7 \u2026a41c7e", "16 MB \u00B7 matches"}};
  for (const auto& [name, detail] : files) {
    auto* row = new QHBoxLayout;
    row->addWidget(styled(QString::fromUtf8(name), textFont(TextStyle::body), false, copies), 1);
    row->addWidget(styled(QString::fromUtf8(detail), monoFont(11), true, copies));
    v->addLayout(row);
    auto* rule = new QFrame(copies);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    v->addWidget(rule);
  }
  auto* more = new QHBoxLayout;
  more->addWidget(styled(QStringLiteral("and 14 more"), textFont(TextStyle::body), true, copies), 1);
  more->addWidget(new QPushButton(QStringLiteral("Save All Originals\u2026"), copies));
  v->addLayout(more);
  column->addWidget(disclosure(QStringLiteral("Take copies of your files first"), copies, copiesOpen_, host));
  column->addWidget(disclosure(QStringLiteral("Technical details"),
                               technicalText(QStringLiteral("catalog revision 4182 unreadable (JSON parse error at byte "
                                                            "18,442) \u00B7 previous complete revision 4181 \u00B7 0 "
                                                            "pending operations"),
                                             nullptr),
                               technicalOpen_, host));

  auto* helpRow = new QHBoxLayout;
  helpRow->addStretch(1);
  auto* help = new RoundHelpButton(host);
  help->setToolTip(QStringLiteral("vesk Help: A missing or damaged file"));
  helpRow->addWidget(help);
  column->addLayout(helpRow);
}

void RecoveryView::buildWorking(QVBoxLayout* column) {
  QWidget* host = column->parentWidget();
  column->addWidget(styled(QStringLiteral("Opening the 13:52 version\u2026"), serifFont(36), false, host));
  column->addWidget(styled(QStringLiteral("Checking each book against its original, then opening the library."),
                           textFont(TextStyle::title3), true, host));
  progress_ = new QProgressBar(host);
  progress_->setRange(0, 100);
  progress_->setValue(model_.recoveryPercent());
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(520);
  progress_->setAccessibleName(QStringLiteral("Recovering library"));
  column->addWidget(progress_);
}

void RecoveryView::buildDone(QVBoxLayout* column) {
  QWidget* host = column->parentWidget();
  column->addWidget(styled(QStringLiteral("Your library is open again."), serifFont(36), false, host));

  auto* summary = new RoundedBox(PaletteColor::greenWash, std::nullopt, 0, 10, host);
  auto* row = new QHBoxLayout(summary);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  auto* mark = new FactMark(true, summary);
  mark->setFixedSize(20, 20);
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  lines->addWidget(styled(QStringLiteral("16 books, 48 saved items and 2 readers, as they were at 13:52."),
                          textFont(TextStyle::body, QFont::DemiBold), false, summary));
  QLabel* lost = styled(QString(), textFont(TextStyle::body), true, summary);
  lost->setTextFormat(Qt::RichText);
  lost->setText(QStringLiteral("One change after 13:52 couldn\u2019t be recovered: a note on <i>Meditations</i>, Book VI. "
                               "Its draft text was kept and is waiting in Saved."));
  lines->addWidget(lost);
  row->addLayout(lines, 1);
  column->addWidget(summary);
  column->addWidget(styled(QStringLiteral("The damaged file stays in Settings \u25B8 Backups \u25B8 Earlier Versions until "
                                          "you remove it. Consider making a fresh backup now."),
                           textFont(TextStyle::body), true, host));

  auto* buttons = new QHBoxLayout;
  QPointer<AppModel> model(&model_);
  QPushButton* go = largeButton(QStringLiteral("Go to Your Library"), true, host);
  connect(go, &QPushButton::clicked, this, [model] {
    if (model) model->switchScenario(library::Scenario::everyday);
  });
  QPushButton* backUp = largeButton(QStringLiteral("Back Up Now\u2026"), false, host);
  const auto openSettings = actions_.openSettings;
  connect(backUp, &QPushButton::clicked, this, [openSettings] {
    if (openSettings) openSettings();
  });
  buttons->addWidget(go);
  buttons->addWidget(backUp);
  buttons->addStretch(1);
  column->addLayout(buttons);
}

QStringList RecoveryView::texts() const {
  QStringList out;
  if (!widget()) return out;
  for (const QWidget* w : widget()->findChildren<QWidget*>()) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      if (label->text().isEmpty()) continue;
      out << (label->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                  : label->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      out << button->text();
    } else if (const auto* pill = dynamic_cast<const Pill*>(w)) {
      out << pill->text();
    }
  }
  return out;
}

QAbstractButton* RecoveryView::button(const QString& text) const {
  if (!widget()) return nullptr;
  for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace vesk::window
