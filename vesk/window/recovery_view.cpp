/*
 * Builds the screen that stands in for the library while its catalog can't be opened, as one
 * scrolled page that is replaced whole when the model's launch problem, recovery phase, recovery
 * problem or environment changes. The words, cards and options come from the backup content types;
 * the code here lays them out and turns an option's action into a call on the model, whose signals
 * lead back to a rebuild. Whatever must outlast a page, such as which disclosures are open, is
 * kept in the view. Percent changes don't rebuild: they move the existing progress bar.
 */
#include "vesk/window/recovery_view.h"

#include "vesk/backup/backup_files.h"
#include "vesk/backup/no_room.h"
#include "vesk/backup/recovery_content.h"
#include "vesk/library/display_texts.h"
#include "vesk/shell/app_model.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/card.h"
#include "vesk/window/focus_ring.h"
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
using backup::RecoveryAction;
using backup::RecoveryWalkthrough;

namespace {

// A label in the given font. A secondary one gets its colour from a palette that is set again when
// the appearance changes, because a colour once written into a palette doesn't follow the theme.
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
    // The label is the connection's context, so the connection ends with it when a rebuild deletes
    // the page.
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
    // The checkmark fills the widget whatever its size, which lets buildDone enlarge it to 20. The
    // attention glyph is placed for the 14-pixel size: 1.5 on either side of 11.
    if (good_) icons::paint(p, QRectF(rect()), QStringLiteral("checkmark.circle.fill"), paletteColor(PaletteColor::green));
    else paintStatusGlyph(p, QRectF(1.5, 1.5, 11, 11), CopyStatus::attention, std::nullopt, Appearance::current().kind());
  }

 private:
  bool good_;
};

// A rounded box filled and outlined in palette colours.
class RoundedBox final : public QWidget {
 public:
  // Without an outline colour no line is drawn and outlineAlpha has no effect. The colours are
  // kept as palette names and looked up at each paint, so a change of appearance needs no more
  // than an update.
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
  // Draws the whole button itself, without the style, so the pressed look and the focus ring have
  // to be drawn here too.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor fill = isDown() ? pal.color(QPalette::Midlight).darker(110) : pal.color(QPalette::Button);
    QColor outline = pal.color(QPalette::Dark);
    outline.setAlphaF(0.55F);
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    // Half a pixel in on each side keeps the one-pixel outline inside the widget: a 21-pixel
    // circle plus half the pen at either edge makes 22.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(textFont(TextStyle::body, QFont::DemiBold));
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 10, pal);
  }
};

// A box with a marked title over its detail. The accessible name joins both, so the card can be
// announced as one fact.
QWidget* statusCard(const backup::StatusCard& card, QWidget* parent) {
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
  // Cards in one row share the height of the tallest; the stretch takes the spare room below, so a
  // shorter card's text stays at the top.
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

// A box with title and detail on the left and the button on the right. The button comes in with
// another parent and is moved into the box, so it is deleted together with the card.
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

// Puts a large headline over an explanation that the caller has already styled. The explanation
// may come without a parent; the block takes it over.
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

// Our own fixed words in their styles, as rich text.
QString runsText(const std::vector<backup::TextRun>& runs) {
  QString html;
  for (const backup::TextRun& run : runs) {
    // Escaping comes before the style tags are added, so an ampersand or angle bracket in the
    // words shows as itself while the tags still take effect. A label showing the result must be
    // set to rich text.
    const QString text = run.text.toHtmlEscaped();
    switch (run.style) {
      case backup::TextRun::Style::plain: html += text; break;
      case backup::TextRun::Style::semibold: html += QStringLiteral("<b>") + text + QStringLiteral("</b>"); break;
      case backup::TextRun::Style::italic: html += QStringLiteral("<i>") + text + QStringLiteral("</i>"); break;
    }
  }
  return html;
}

// Selectable with the mouse, so that a user can copy the details out.
QWidget* technicalText(const QString& text, QWidget* parent) {
  QLabel* label = styled(text, monoFont(11.5), true, parent);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setContentsMargins(0, 8, 0, 0);
  return label;
}

}  // namespace

RecoveryView::RecoveryView(AppModel& model, WindowActions actions, QWidget* parent)
    : QScrollArea(parent), model_(model), actions_(std::move(actions)) {
  // Its controls take the focus, and it scrolls to the one that has it: no stop of its own.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // The scroll area and its viewport each fill their own background, so both palettes take the
  // paper colour. The page itself has autofill turned off in rebuild and lets that colour through.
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
  // Each of these can change what the page says or which page is due, so each leads to a full
  // rebuild. The signals take part in one loop because they share a type.
  for (auto signal : {&AppModel::launchProblemChanged, &AppModel::recoveryPhaseChanged, &AppModel::recoveryProblemChanged,
                      &AppModel::environmentChanged})
    connect(&model_, signal, this, &RecoveryView::rebuild);
  connect(&model_, &AppModel::launchProblemChanged, this, &RecoveryView::updateTitle);
  // Rebuilding at each percent would replace the whole page many times over. The pointer is null
  // on pages without a bar, so a late percent is ignored there.
  connect(&model_, &AppModel::recoveryPercentChanged, this, [this] {
    if (progress_) progress_->setValue(model_.recoveryPercent());
  });
  // The first page is built while the view is still hidden, so the title has to wait for
  // showEvent.
  rebuild();
}

void RecoveryView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  updateTitle();
}

// Only a visible view names the window, so one that is hidden or not yet shown leaves the title
// alone.
void RecoveryView::updateTitle() {
  if (isVisible())
    window()->setWindowTitle(QString(backup::RecoveryTexts::windowTitle) + QStringLiteral(" \u2014 ") +
                             backup::recoverySubtitle(model_.launchProblem()));
}

// Builds a complete new page and then swaps it in. A launch problem takes precedence over the
// walkthrough, whose phase picks the page only when there is none. Pointers to widgets of the old
// page, such as its buttons, are invalid afterwards.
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
  // The holder's stretch of 100 against 1 and 1 gives it nearly the full width until it reaches
  // its maximum of 820; beyond that the two outer stretches share the rest and keep it centred.
  outer->addWidget(holder, 100);
  outer->addStretch(1);
  // Cleared before the page is built, so it stays null unless buildWorking sets it. Clearing it
  // after the build would lose the new bar.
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

// A heading that folds its content in and out. `open` is read for the first state and written at
// each toggle, so it must outlive the group: callers pass members of the view, and a rebuilt page
// comes back folded as the user left it. The content is taken over by the group.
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
  // Set explicitly both ways: a new parent hides a widget, and an explicit hide keeps closed
  // content hidden when the page is shown.
  content->setVisible(open);
  v->addWidget(content);
  // The group is the context, so the connection and the widgets it captures go together.
  connect(toggle, &QToolButton::toggled, group, [toggle, content, &open](bool on) {
    open = on;
    toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(on);
  });
  return group;
}

void RecoveryView::perform(const backup::OptionCard& option) {
  switch (option.action) {
    case RecoveryAction::reopenLibrary: model_.reopenLibrary(); break;
    case RecoveryAction::openEarlierVersion:
      // An option without a revision does nothing rather than choosing one.
      if (option.revision) model_.openEarlierVersion(*option.revision);
      break;
    case RecoveryAction::saveOriginalsHere: model_.saveOriginalsHere(); break;
    case RecoveryAction::startRecovery: model_.startRecovery(); break;
    case RecoveryAction::openSettings:
      // The window may have been given no settings action, and calling an empty function would
      // throw.
      if (actions_.openSettings) actions_.openSettings();
      break;
    // The walkthrough has no real library to open, so its way out is a change of scenario.
    case RecoveryAction::goToLibrary: model_.switchScenario(library::Scenario::everyday); break;
    case RecoveryAction::none: break;
  }
}

QPushButton* RecoveryView::actionButton(const backup::OptionCard& option, QWidget* parent) {
  QPushButton* button = largeButton(option.button, option.prominent, parent);
  QPointer<RecoveryView> self(this);
  // The option is captured by value, because the page content it comes from is a local of the
  // build method and is gone by the time of a click.
  connect(button, &QPushButton::clicked, this, [self, option] {
    if (self) self->perform(option);
  });
  return button;
}

// The page for a real launch problem. File sizes, the count of originals and the versions are read
// from disk at each build, so the page shows them as they were at the last rebuild and doesn't
// follow later changes on disk.
void RecoveryView::buildProblem(QVBoxLayout* column, const LaunchProblem& problem) {
  // The column was installed on the holder in rebuild, so its parent widget is the holder; the
  // cards and blocks are made as its children.
  QWidget* host = column->parentWidget();
  const QString root = model_.libraryLocation().root;
  const auto revisions = model_.earlierVersions();
  const qint64 roomNeeded =
      backup::roomToOpen(backup::fileSize(QDir(root).filePath(QLatin1StringView(AppDatabase::fileName))));
  const auto content =
      backup::LibraryRecoveryContent::make(problem, model_.recoveryProblem(), revisions, backup::originalsCount(root),
                                           backup::readVersions(root, revisions), roomNeeded, model_.now());
  // The explanation is made without a parent, and headlineBlock adopts it.
  column->addWidget(headlineBlock(content.headline, styled(content.explanation, textFont(TextStyle::title3), true, nullptr), host));
  if (content.callout) column->addWidget(new Callout(Callout::Kind::calm, *content.callout, host));

  if (!content.statusCards.empty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (const auto& card : content.statusCards) row->addWidget(statusCard(card, host), 1);
    column->addLayout(row);
  }
  // The version offered first gets a card of its own. The folded list of others appears only below
  // such a card and only when it has rows, so a library with a single version shows no empty
  // heading.
  if (const auto& open = content.openVersion) {
    column->addWidget(optionCard(open->title, open->detail, open->recommended, actionButton(*open, host), host));
    if (!content.earlierVersions.empty()) {
      auto* rows = new QWidget;
      auto* v = new QVBoxLayout(rows);
      v->setContentsMargins(0, 8, 0, 0);
      v->setSpacing(6);
      // The row buttons call the model directly, with no option in between. The guarded pointer
      // turns a click into nothing if the model is gone.
      QPointer<AppModel> model(&model_);
      for (const backup::EarlierVersionRow& earlier : content.earlierVersions) {
        auto* line = new QHBoxLayout;
        line->addWidget(styled(earlier.text, textFont(TextStyle::body), false, rows), 1);
        auto* openRow = new QPushButton(QString(backup::RecoveryTexts::openRow), rows);
        openRow->setAutoDefault(false);
        const auto chosen = earlier.revision;
        connect(openRow, &QPushButton::clicked, this, [model, chosen] {
          if (model) model->openEarlierVersion(chosen);
        });
        line->addWidget(openRow);
        v->addLayout(line);
      }
      column->addWidget(disclosure(QString(backup::RecoveryTexts::earlierVersions), rows, earlierOpen_, host));
    }
  }
  for (const backup::OptionCard& option : content.options)
    column->addWidget(optionCard(option.title, option.detail, option.recommended, actionButton(option, host), host));
  if (content.technicalDetails)
    column->addWidget(disclosure(QString(backup::RecoveryTexts::technicalDetails),
                                 technicalText(*content.technicalDetails, nullptr), technicalOpen_, host));
}

// The walkthrough's first page, from fixed content: headline, facts, options, a folded list of
// copies and the technical details. The option buttons still go through perform, as on the real
// problem page.
void RecoveryView::buildChoices(QVBoxLayout* column) {
  QWidget* host = column->parentWidget();
  const RecoveryWalkthrough::Choices page = RecoveryWalkthrough::choices();
  QLabel* explanation = styled(QString(), textFont(TextStyle::title3), true, nullptr);
  // The format is set explicitly because runsText returns HTML, which a plain-text label would
  // show with its tags. texts() also looks at this format to know when to strip them.
  explanation->setTextFormat(Qt::RichText);
  explanation->setText(runsText(page.explanation));
  column->addWidget(headlineBlock(page.headline, explanation, host));

  auto* facts = new QHBoxLayout;
  facts->setSpacing(10);
  for (const backup::StatusCard& card : page.statusCards) facts->addWidget(statusCard(card, host), 1);
  column->addLayout(facts);

  auto* options = new QVBoxLayout;
  options->setSpacing(10);
  for (const backup::OptionCard& option : page.options)
    options->addWidget(optionCard(option.title, option.detail, option.recommended, actionButton(option, host), host));
  column->addLayout(options);

  // Made without a parent, as disclosure puts it into its group.
  auto* copies = new QWidget;
  auto* v = new QVBoxLayout(copies);
  v->setContentsMargins(0, 8, 0, 0);
  v->setSpacing(6);
  v->addWidget(styled(page.copiesNote, textFont(TextStyle::body), true, copies));
  for (const auto& file : page.files) {
    auto* row = new QHBoxLayout;
    row->addWidget(styled(file.name, textFont(TextStyle::body), false, copies), 1);
    row->addWidget(styled(file.detail, monoFont(11), true, copies));
    v->addLayout(row);
    auto* rule = new QFrame(copies);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    v->addWidget(rule);
  }
  auto* more = new QHBoxLayout;
  more->addWidget(styled(page.moreFiles, textFont(TextStyle::body), true, copies), 1);
  more->addWidget(new QPushButton(page.saveButton, copies));
  v->addLayout(more);
  column->addWidget(disclosure(page.copiesTitle, copies, copiesOpen_, host));
  // Shares its open state with the details of a launch problem, so details opened on one page are
  // open on the other.
  column->addWidget(disclosure(QString(backup::RecoveryTexts::technicalDetails),
                               technicalText(page.technicalDetails, nullptr), technicalOpen_, host));

  auto* helpRow = new QHBoxLayout;
  helpRow->addStretch(1);
  auto* help = new RoundHelpButton(host);
  help->setToolTip(page.helpTooltip);
  helpRow->addWidget(help);
  column->addLayout(helpRow);
}

// Built once when the phase turns to working. From then on the constructor's percent connection
// moves the bar, which it reaches through progress_; the starting value covers a rebuild halfway
// through.
void RecoveryView::buildWorking(QVBoxLayout* column) {
  QWidget* host = column->parentWidget();
  const RecoveryWalkthrough::Recovering page = RecoveryWalkthrough::recovering(model_.recoveryPercent());
  column->addWidget(styled(page.headline, serifFont(36), false, host));
  column->addWidget(styled(page.detail, textFont(TextStyle::title3), true, host));
  progress_ = new QProgressBar(host);
  progress_->setRange(0, 100);
  progress_->setValue(page.percent);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(520);
  progress_->setAccessibleName(page.progressLabel);
  column->addWidget(progress_);
}

// The last page: what came back, what was lost and where to go next.
void RecoveryView::buildDone(QVBoxLayout* column) {
  QWidget* host = column->parentWidget();
  const RecoveryWalkthrough::Result page = RecoveryWalkthrough::result();
  column->addWidget(styled(page.headline, serifFont(36), false, host));

  // A wash without an outline, so the alpha passed here has no effect.
  auto* summary = new RoundedBox(PaletteColor::greenWash, std::nullopt, 0, 10, host);
  auto* row = new QHBoxLayout(summary);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  auto* mark = new FactMark(true, summary);
  mark->setFixedSize(20, 20);
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  lines->addWidget(styled(page.summary, textFont(TextStyle::body, QFont::DemiBold), false, summary));
  QLabel* lost = styled(QString(), textFont(TextStyle::body), true, summary);
  lost->setTextFormat(Qt::RichText);
  lost->setText(runsText(page.summaryDetail));
  lines->addWidget(lost);
  row->addLayout(lines, 1);
  column->addWidget(summary);
  column->addWidget(styled(page.note, textFont(TextStyle::body), true, host));

  auto* buttons = new QHBoxLayout;
  for (const backup::OptionCard& button : page.buttons) buttons->addWidget(actionButton(button, host));
  buttons->addStretch(1);
  column->addLayout(buttons);
}

// Gathers the text of labels, buttons and pills on the current page. It takes in hidden widgets
// too, so the content of a closed disclosure is listed: finding a text here doesn't prove that it
// can be seen. Empty labels are left out, and rich text is reduced to its plain words.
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

// The first button on the page with exactly this text, shown or hidden, or null. The pointer holds
// only until the next rebuild, so look it up again after a click that may change the page.
QAbstractButton* RecoveryView::button(const QString& text) const {
  if (!widget()) return nullptr;
  for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace vesk::window
