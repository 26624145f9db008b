/*
 * Shows the model's restore as a sheet of four steps and words what it says. The free functions at
 * the top work out tiles, titles and sentences from a preview, with sample wording where there is
 * none. RestoreSheet rebuilds its whole body from the model on most of the signals it listens to,
 * and its buttons hand their actions back to the model. RestorePresenter opens the sheet when the
 * model has a step and closes it when the step goes; a sheet that finishes ends the model's
 * restore in turn, so the two stay together.
 */
#include "vesk/settings/restore_sheet.h"

#include "vesk/backup/not_back_text.h"
#include "vesk/library/display_texts.h"
#include "vesk/settings/settings_form.h"
#include "vesk/shell/kept_focus.h"
#include "vesk/shell/screen_fit.h"
#include "vesk/shell/warning_box.h"
#include "vesk/window/appearance.h"
#include "vesk/window/callout.h"
#include "vesk/window/icon_registry.h"
#include "vesk/window/palette.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace vesk::settings {

using shell::AppModel;
using window::PaletteColor;
using window::paletteColor;

// Gives four tiles: books to bring back, already here, saved items, and what is removed. With 3
// books to bring back, 10 already here, 1 missing and 1 damaged, mended is 2, so the first two
// tiles read 5 and 8. Without a preview the numbers are a fixed sample.
std::vector<RestoreTile> restoreTiles(const std::optional<backup::RestoreService::Preview>& p, AppModel::RestoreHow how) {
  // Each label agrees with the number above it.
  const auto agreeing = [](qint64 n, const char* one, const char* many) {
    // Only exactly 1 takes the singular; 0 reads as "0 books to bring back".
    return RestoreTile{n, QString::fromUtf8(n == 1 ? one : many)};
  };
  // A book here whose original comes back whole is a book brought back, not one already here.
  const qint64 mended = p ? qint64(p->missingHere.size() + p->damagedHere.size()) : 0;
  // What is added to the first tile is taken off the second, which is held at 0 so that it can't
  // show a negative count.
  std::vector<RestoreTile> tiles = {
      agreeing(p ? p->booksToBringBack + mended : 4, "book to bring back", "books to bring back"),
      {p ? std::max<qint64>(p->alreadyHere - mended, 0) : 12, QStringLiteral("already here")},
      p ? agreeing(p->savedToAdd, "saved item to add", "saved items to add")
        : RestoreTile{1, QStringLiteral("note with two versions, both kept")},
  };
  // A merge removes nothing, so its last tile is a fixed 0; a replace counts the books found only
  // here.
  if (how == AppModel::RestoreHow::merge)
    tiles.push_back({0, QStringLiteral("removals")});
  else
    tiles.push_back(agreeing(p ? p->booksOnlyHere : 0, "book not in the backup, removed", "books not in the backup, removed"));
  return tiles;
}

// All four counts must be 0. Having no preview gives false, so the sample reads as if something
// would come back.
bool restoreBringsNothing(const std::optional<backup::RestoreService::Preview>& p) {
  return p && p->booksToBringBack == 0 && p->filesToBringBack == 0 && p->savedToAdd == 0 && p->collectionsToAdd == 0;
}

// Wholeness is asked first: an intact backup with nothing new in it is still called complete, and
// the other two titles are left to a backup with losses.
QString restoreReviewTitle(const std::optional<backup::RestoreService::Preview>& p) {
  if (!p || p->backupWhole()) return QStringLiteral("The Backup Is Complete and Intact");
  return restoreBringsNothing(p) ? QStringLiteral("Nothing in This Backup Can Be Brought Back")
                                 : QStringLiteral("Part of This Backup Can Be Brought Back");
}

// The confirm button's text. For a merge the first count above 0 decides, in the order books,
// files, saved items, collections: 2 books and 5 files read "Merge 2 Books". An empty text means
// that the merge would bring nothing, and rebuild then leaves the button out.
QString restoreConfirmTitle(const std::optional<backup::RestoreService::Preview>& p, AppModel::RestoreHow how) {
  if (how == AppModel::RestoreHow::replace) return QStringLiteral("Replace Library");
  const auto counted = [](const char* verb, qint64 n, const char* one, const char* many) {
    return QString::fromUtf8(verb) + u' ' + QString::number(n) + u' ' + QString::fromUtf8(n == 1 ? one : many);
  };
  // Without a preview this reads "Merge 4 Books", the number the sample tile shows.
  if (!p || p->booksToBringBack > 0) return counted("Merge", p ? p->booksToBringBack : 4, "Book", "Books");
  // No book comes back: the button says what the merge does do.
  if (p->filesToBringBack > 0) return counted("Bring Back", p->filesToBringBack, "File", "Files");
  if (p->savedToAdd > 0) return counted("Add", p->savedToAdd, "Saved Item", "Saved Items");
  if (p->collectionsToAdd > 0) return counted("Add", p->collectionsToAdd, "Collection", "Collections");
  return {};
}

// One damaged and one missing title give "The originals of 2 books come back whole: ", then a
// clause for each kind joined by a semicolon, then a full stop. With no preview or nothing to mend
// it is empty, which callers take as nothing to say.
QString restoreMendsText(const std::optional<backup::RestoreService::Preview>& p) {
  if (!p) return {};
  QStringList parts;
  if (!p->damagedHere.empty())
    parts << library::quotedTitles(p->damagedHere) +
                 (p->damagedHere.size() == 1 ? QStringLiteral(" doesn’t match its fingerprint here")
                                             : QStringLiteral(" don’t match their fingerprints here"));
  if (!p->missingHere.empty())
    parts << library::quotedTitles(p->missingHere) +
                 (p->missingHere.size() == 1 ? QStringLiteral(" is missing here") : QStringLiteral(" are missing here"));
  if (parts.isEmpty()) return {};
  // The opening agrees with both lists together, while each clause agrees with its own list.
  const std::size_t count = p->damagedHere.size() + p->missingHere.size();
  return (count == 1 ? QStringLiteral("The original of 1 book comes back whole: ")
                     : QStringLiteral("The originals of %1 books come back whole: ").arg(count)) +
         parts.join(QStringLiteral("; ")) + u'.';
}

QString restoreMergeText(const std::optional<backup::RestoreService::Preview>& p) {
  const bool whole = !p || p->backupWhole();
  // A damaged original here is overwritten by the backup's whole copy: the merge says so, by title.
  const QString mends = restoreMendsText(p);
  // Where originals are mended, their text takes the place of the promise that nothing is
  // overwritten, which would be untrue beside it.
  if (!restoreBringsNothing(p))
    return !mends.isEmpty() ? mends : QStringLiteral("Adds what is missing. Nothing here is removed or overwritten.");
  return whole ? QStringLiteral("Nothing to bring back: this library already has every book and file in this backup.")
               : QStringLiteral("Nothing else to bring back: this library already has every book and file this backup "
                                "holds whole.");
}

// For a backup that isn't whole this gives the refusal, and rebuild disables the option beside it.
// Otherwise the text ends by saying that the current library is kept, after any originals that
// would be mended.
QString restoreReplaceText(const std::optional<backup::RestoreService::Preview>& p) {
  if (p && !p->backupWhole()) return backup::replaceRefusal(*p);
  const QString kept = QStringLiteral("The current library is kept as an earlier version you can return to.");
  const QString mends = restoreMendsText(p);
  return mends.isEmpty() ? kept : mends + u' ' + kept;
}

// Collects whole sentences in a fixed order and joins them with spaces. A replace with 2 books
// back and 1 removed reads: "2 books are back, with their notes and collections. 1 book that
// wasn’t in the backup was removed. The library before this change is kept under Earlier
// Versions."
QString restoredText(int books, const std::vector<QString>& filesBack, AppModel::RestoreHow how,
                     const QString& leftBehind, qint64 removed, const std::vector<QString>& withoutFile,
                     const QString& withoutFileRemedy) {
  QStringList sentences;
  if (books > 0)
    sentences << (books == 1 ? QStringLiteral("1 book is back, with its notes and collections.")
                             : QString::number(books) + QStringLiteral(" books are back, with their notes and collections."));
  // Once the backups were looked through for their files, where each is is said, not a guess.
  if (!withoutFile.empty() && !withoutFileRemedy.isEmpty())
    sentences << library::quotedTitles(withoutFile) +
                     (withoutFile.size() == 1 ? QStringLiteral(" is back with its notes but without its file. ")
                                              : QStringLiteral(" are back with their notes but without their files. ")) +
                     withoutFileRemedy;
  else if (!withoutFile.empty())
    sentences << backup::withoutFileSentence(withoutFile, true);
  if (!filesBack.empty())
    sentences << (filesBack.size() == 1 ? QStringLiteral("The original of ") : QStringLiteral("The originals of ")) +
                     library::quotedTitles(filesBack) +
                     (filesBack.size() == 1 ? QStringLiteral(" is back, whole.") : QStringLiteral(" are back, whole."));
  // Must come after the sentences on what came back and before those on what was left behind or
  // removed, because it speaks only when nothing came back.
  if (sentences.isEmpty())
    sentences << (how == AppModel::RestoreHow::merge
                      ? QStringLiteral("Nothing was brought back: this library already had every book and file in this backup.")
                      : QStringLiteral("No book was brought back: this library already had every book in this backup."));
  if (!leftBehind.isEmpty()) {
    // What it couldn't give back isn't something this library has.
    if (filesBack.empty() && books == 0) sentences = {QStringLiteral("Nothing else was brought back.")};
    sentences << leftBehind;
  }
  // The removed count is ignored for a merge: rebuild passes the preview's number whichever way
  // was chosen.
  if (how == AppModel::RestoreHow::replace && removed > 0)
    sentences << (removed == 1 ? QStringLiteral("1 book that wasn’t in the backup was removed.")
                               : QString::number(removed) + QStringLiteral(" books that weren’t in the backup were removed."));
  QString text = sentences.join(u' ');
  // Added after the join, so it brings its own leading space.
  if (how == AppModel::RestoreHow::replace)
    text += QStringLiteral(" The library before this change is kept under Earlier Versions.");
  return text;
}

namespace {

// A numbered step mark: a check when finished, a filled disc when current, a ring to come.
class StepMark final : public QWidget {
 public:
  StepMark(int number, int current, QWidget* parent) : QWidget(parent), number_(number), current_(current) {
    setFixedSize(14, 14);
  }

 protected:
  // The look comes from comparing the mark's number with the current step: at step 3, marks 1 and
  // 2 are checks, 3 is a filled disc and 4 is a ring.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The active group is named outright, so the accent doesn't change when the window loses
    // activation.
    const QColor accent = palette().color(QPalette::Active, QPalette::Highlight);
    const QRectF box(0.5, 0.5, 13, 13);
    if (number_ < current_) {
      window::icons::paint(p, QRectF(0, 0, 14, 14), QStringLiteral("checkmark.circle.fill"), accent);
      // A finished step shows no number, so the digit drawing below is skipped.
      return;
    }
    QFont digits = window::textFont(window::TextStyle::caption, QFont::Bold);
    p.setFont(digits);
    if (number_ == current_) {
      p.setPen(Qt::NoPen);
      p.setBrush(accent);
      p.drawEllipse(box);
      p.setPen(paletteColor(PaletteColor::paper));
    } else {
      const QColor muted = window::secondaryColor();
      p.setPen(QPen(muted, 1.2));
      p.setBrush(Qt::NoBrush);
      // A pen straddles its path, so the ring is drawn in by half its width of 1.2. Its path runs
      // from 1.1 to 12.9 and its outer edge from 0.5 to 13.5, the same size as the disc.
      p.drawEllipse(box.adjusted(0.6, 0.6, -0.6, -0.6));
      p.setPen(muted);
    }
    p.drawText(box, Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
  int current_;
};

ToneLabel* titleLabel(const QString& text) {
  auto* label = new ToneLabel(text);
  QFont font = window::textFont(window::TextStyle::title3, QFont::DemiBold);
  // This size also marks the label as the title: RestoreSheet::title looks for 17 pixels, so
  // change both together and give no other label in the sheet this size.
  font.setPixelSize(17);
  label->setFont(font);
  label->setWordWrap(true);
  return label;
}

ToneLabel* secondary(const QString& text, window::TextStyle style = window::TextStyle::body) {
  auto* label = new ToneLabel(text, Tone::secondary, style);
  label->setWordWrap(true);
  return label;
}

// Tile paints only the rounded background; the number and its label are child widgets laid out
// over it.
QWidget* tile(const RestoreTile& t) {
  class Tile final : public QWidget {
   public:
    using QWidget::QWidget;

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(paletteColor(PaletteColor::shelf));
      p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
  };
  auto* box = new Tile;
  box->setMinimumHeight(64);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(6, 8, 6, 8);
  column->setSpacing(2);
  auto* count = new ToneLabel(QString::number(t.count));
  count->setFont(window::serifFont(24));
  count->setAlignment(Qt::AlignCenter);
  auto* label = secondary(t.label, window::TextStyle::caption);
  label->setAlignment(Qt::AlignCenter);
  // Equal stretches above and below keep the pair centred when a neighbour with a longer label
  // makes the row taller.
  column->addStretch(1);
  column->addWidget(count);
  column->addWidget(label);
  column->addStretch(1);
  // Names the number and its label together, as in "4 books to bring back", rather than as two
  // loose texts.
  box->setAccessibleName(QString::number(t.count) + QLatin1Char(' ') + t.label);
  return box;
}

// The detail is a label of its own because a radio button doesn't wrap its text. Its left margin
// sets it in under the title.
QRadioButton* option(const QString& title, const QString& detail, QVBoxLayout* into) {
  auto* button = new QRadioButton(buttonText(title));
  into->addWidget(button);
  auto* line = secondary(detail, window::TextStyle::caption);
  line->setContentsMargins(22, 0, 0, 0);
  into->addWidget(line);
  return button;
}

}  // namespace

RestoreSheet::RestoreSheet(AppModel& model, QWidget* parent, std::function<void()> showLibrary)
    : QDialog(parent), model_(model), showLibrary_(std::move(showLibrary)) {
  setObjectName(QStringLiteral("restoreSheet"));
  setWindowTitle(QStringLiteral("Restore or Merge a Backup"));
  setWindowModality(Qt::WindowModal);
  // Set before the first rebuild, which measures wrapped text at the sheet's width.
  setFixedSize(560, 400);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Needs the outer layout above, since rebuild puts the body into layout().
  rebuild();
  for (auto signal : {&AppModel::restoreStepChanged, &AppModel::restoreHowChanged, &AppModel::restoreFolderChanged,
                      &AppModel::restorePreviewChanged, &AppModel::restoreProblemChanged, &AppModel::restoredBooksChanged,
                      &AppModel::restoreApplyingChanged, &AppModel::quittingChanged, &AppModel::environmentChanged,
                      &AppModel::originalsHeldNowChanged})
    connect(&model, signal, this, &RestoreSheet::rebuild);
  // Progress moves the bar in place; a rebuild at each percent would replace the buttons under the
  // pointer. progress_ is null while no bar is shown.
  connect(&model, &AppModel::restorePercentChanged, this, [this] {
    if (progress_) {
      progress_->setValue(model_.restorePercent());
      progress_->setFormat(QStringLiteral("%1%").arg(model_.restorePercent()));
    }
  });
  connect(&window::Appearance::current(), &window::Appearance::changed, this, &RestoreSheet::rebuild);
  // Ctrl+Q while the sheet has the keys, as in its window: the window's own shortcuts don't
  // reach past the sheet.
  if (QWidget* host = parent ? parent->window() : nullptr)
    for (QAction* command : host->actions())
      if (command->objectName() == QLatin1String("quit")) addAction(command);
}

// Escape ends up here. While a restore is being applied it is ignored, so the sheet stays until
// the work is done.
void RestoreSheet::reject() {
  if (!model_.restoreApplying()) QDialog::reject();
}

// The same rule for the window's close button and for close(), which RestorePresenter calls.
void RestoreSheet::closeEvent(QCloseEvent* event) {
  if (model_.restoreApplying()) return event->ignore();
  QDialog::closeEvent(event);
}

// The step's enum value is used as its number, so the values must run from 1 to 4 in the order of
// the names in stepRow. Without a step it counts as 1.
int RestoreSheet::stepNumber() const { return model_.restoreStep() ? int(*model_.restoreStep()) : 1; }

QWidget* RestoreSheet::stepRow(int current) {
  static const char* names[] = {"Choose", "Check", "Review", "Done"};
  auto* row = new QWidget;
  row->setFont(window::textFont(window::TextStyle::callout));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(6);
  for (int n = 1; n <= 4; ++n) {
    auto* group = new QWidget;
    auto* pair = new QHBoxLayout(group);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(5);
    pair->addWidget(new StepMark(n, current, group));
    pair->addWidget(new ToneLabel(QString::fromLatin1(names[n - 1]), n == current ? Tone::primary : Tone::secondary,
                                  window::TextStyle::callout));
    line->addWidget(group);
    // Lines stand between the marks only, so the fourth has none after it.
    if (n < 4) {
      auto* connector = new QWidget;
      connector->setFixedSize(18, 1);
      // The colour is written into the style sheet as text, so a change of appearance reaches it
      // only through a rebuild.
      connector->setStyleSheet(QStringLiteral("background: %1;").arg(paletteColor(PaletteColor::line).name()));
      line->addWidget(connector, 0, Qt::AlignVCenter);
    }
  }
  line->addStretch(1);
  row->setAccessibleName(QStringLiteral("Step %1 of 4").arg(current));
  return row;
}

// Builds the body again from the model's state, in this order: note the focus, take the old body
// out, fill the step and its buttons, fit the height, then place the focus. It can run inside a
// click on one of the old body's buttons, so that body is never deleted on the spot.
void RestoreSheet::rebuild() {
  // Read before the old body is hidden, because hiding a widget takes its focus away.
  const shell::KeptFocus kept = shell::KeptFocus::in(body_);
  if (body_) {
    layout()->removeWidget(body_);
    body_->hide();
    body_->setParent(nullptr);  // out of the sheet now; deleted once its click has returned
    body_->deleteLater();
  }
  // These pointed into the old body. Each step sets only the ones it shows, and the percent
  // handler relies on null meaning that there is no bar.
  progress_ = nullptr;
  merge_ = replace_ = nullptr;
  libraryChoice_ = nullptr;
  body_ = new QWidget(this);
  auto* outer = new QVBoxLayout(body_);
  outer->setContentsMargins(0, 0, 0, 24);
  outer->setSpacing(16);
  // What the step says scrolls where the screen is too short for it; its buttons stay in sight.
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 0);
  column->setSpacing(16);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  const int step = stepNumber();
  // Stores the new step and compares the old one in a single move. The answer decides below
  // whether focus is kept or starts afresh.
  const bool sameStep = std::exchange(builtStep_, step) == step;
  column->addWidget(stepRow(step));

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(24, 0, 24, 0);
  buttons->addStretch(1);
  // Adds a button after the stretch, so the row is aligned to the right in the order of the calls.
  // Only the primary one is the default; the others give up auto-default, so that Return doesn't
  // move to them with the focus.
  const auto addButton = [&](const QString& text, bool primary, auto action) {
    auto* button = new QPushButton(buttonText(text));
    if (primary) {
      makeProminent(button);
      button->setDefault(true);
    } else {
      button->setAutoDefault(false);
    }
    connect(button, &QPushButton::clicked, this, action);
    buttons->addWidget(button);
    return button;
  };
  // This only ends the restore in the model. RestorePresenter closes the sheet when it hears that
  // the step has changed.
  const auto close = [this] { model_.closeRestore(); };
  const auto problem = [&](const QString& text) {
    auto* callout = new window::Callout(window::Callout::Kind::attention, shell::breakingLongWords(text));
    column->addWidget(callout);
  };
  // Without an environment in library mode the last step shows fixed sample sentences instead of
  // the model's results.
  const bool sample = !model_.environment() || model_.environment()->mode() != shell::AppEnvironment::Mode::library;

  switch (step) {
    case 1:
      column->addWidget(titleLabel(QStringLiteral("Restore or Merge a Backup")));
      column->addWidget(secondary(QStringLiteral("vesk checks the backup first in a separate space. Your library "
                                                 "doesn’t change until you review and confirm.")));
      column->addStretch(1);
      addButton(QStringLiteral("Cancel"), false, close);
      addButton(QStringLiteral("Choose a Backup…"), true, [this] { model_.checkThisBackup(); });
      break;
    case 2: {
      const QString name =
          model_.restoreFolder() ? QFileInfo(QDir::cleanPath(*model_.restoreFolder())).fileName() : QStringLiteral("vesk backups / 2026-09-30");
      column->addWidget(titleLabel(QStringLiteral("Checking “") + name + QStringLiteral("”")));
      column->addWidget(secondary(QStringLiteral("Reading every file and comparing it with its recorded fingerprint.")));
      if (model_.restoreProblem()) {
        // The check has ended: nothing runs any more, so nothing looks as if it did.
        problem(*model_.restoreProblem() + QStringLiteral(" Nothing was changed."));
        column->addStretch(1);
        addButton(QStringLiteral("Close"), false, close);
        addButton(QStringLiteral("Choose a Backup…"), true, [this] { model_.checkThisBackup(); });
        // Leaves before the bar is made, so progress_ stays null and a late percent signal changes
        // nothing.
        break;
      }
      progress_ = new QProgressBar;
      progress_->setRange(0, 100);
      progress_->setValue(model_.restorePercent());
      progress_->setFormat(QStringLiteral("%1%").arg(model_.restorePercent()));
      progress_->setTextVisible(true);
      column->addWidget(progress_);
      column->addStretch(1);
      addButton(QStringLiteral("Stop Checking"), false, close);
      break;
    }
    case 3: {
      const auto& preview = model_.restorePreview();
      const bool whole = !preview || preview->backupWhole();
      column->addWidget(titleLabel(restoreReviewTitle(preview)));
      const QString from =
          preview ? backup::reviewFromText(*preview) : QStringLiteral("From 30 Sep, made on this computer");
      // The preview is read here only when whole is false, which can't be without a preview.
      QString found = whole ? from + QStringLiteral(". Every file matched.")
                            : from + QStringLiteral(". ") + backup::notBackSentence(preview->notBack, preview->otherFilesNotBack);
      // Said before the merge: the book comes back, its file doesn't.
      if (preview && !preview->withoutFile.empty())
        found += u' ' + backup::withoutFileSentence(preview->withoutFile, false);
      if (preview && preview->newerBeside)
        found += u' ' + backup::newerBesideSentence(*preview->newerBeside, preview->folderMoments);
      column->addWidget(secondary(found));
      if (preview && preview->folderLibraries.size() > 1) {
        // Several libraries back up into this folder: each one's newest is a choice away, and
        // asked for outright where none of them is this library.
        const QString question = backup::folderLibrariesQuestion(*preview);
        if (!question.isEmpty()) {
          auto* asked = new ToneLabel(question, Tone::primary, window::TextStyle::body);
          asked->setWordWrap(true);
          column->addWidget(asked);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* label = new ToneLabel(QStringLiteral("Library:"), Tone::primary, window::TextStyle::body);
        libraryChoice_ = new QComboBox;
        label->setBuddy(libraryChoice_);
        for (const auto& library : preview->folderLibraries) {
          libraryChoice_->addItem(backup::folderLibraryText(library, preview->folderMoments), library.folder);
          // The entry just added is the last one, so the choice stands on the library under
          // review.
          if (library.reviewed) libraryChoice_->setCurrentIndex(libraryChoice_->count() - 1);
        }
        libraryChoice_->setEnabled(!model_.restoreApplying() && !model_.quitting());
        // activated comes only from the user, so setting the index while filling the box doesn't
        // start a check.
        connect(libraryChoice_, &QComboBox::activated, this, [this](int index) {
          // The preview is read again at the time of the choice and the index is checked against
          // it. Choosing the library already under review does nothing.
          const auto& chosen = model_.restorePreview();
          if (!chosen || index < 0 || std::size_t(index) >= chosen->folderLibraries.size() ||
              chosen->folderLibraries[std::size_t(index)].reviewed)
            return;
          // Remembered across rebuilds, so that the review of the chosen library starts with the
          // focus on this box.
          libraryChosen_ = true;
          // A copy: the check begins by letting the preview go.
          const QString folder = chosen->folderLibraries[std::size_t(index)].folder;
          model_.checkBackup(folder);
        });
        row->addWidget(label);
        row->addWidget(libraryChoice_, 1);
        column->addLayout(row);
        // Only on entering the step; a rebuild within it must not pull the focus back to the box.
        if (!question.isEmpty() && !sameStep) libraryChosen_ = true;
      }
      auto* tiles = new QHBoxLayout;
      tiles->setSpacing(8);
      for (const RestoreTile& t : restoreTiles(preview, model_.restoreHow())) tiles->addWidget(tile(t));
      column->addLayout(tiles);
      if (model_.restoreProblem()) problem(*model_.restoreProblem());
      auto* options = new QVBoxLayout;
      options->setSpacing(2);
      merge_ = option(QStringLiteral("Merge into this library"), restoreMergeText(preview), options);
      options->addSpacing(6);
      replace_ = option(QStringLiteral("Replace this library with the backup"), restoreReplaceText(preview), options);
      // A backup that lost files can only be merged.
      replace_->setEnabled(whole);
      // Owned by the body, so each rebuild discards the group along with its buttons.
      auto* group = new QButtonGroup(body_);
      group->addButton(merge_);
      group->addButton(replace_);
      (model_.restoreHow() == AppModel::RestoreHow::merge ? merge_ : replace_)->setChecked(true);
      // Connected after the current choice is checked above, so building the sheet doesn't report
      // that choice back to the model as a new one.
      connect(merge_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_.setRestoreHow(AppModel::RestoreHow::merge);
      });
      connect(replace_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_.setRestoreHow(AppModel::RestoreHow::replace);
      });
      column->addLayout(options);
      column->addWidget(secondary(QStringLiteral("Reader removals and this computer’s settings are never applied from a backup."),
                                  window::TextStyle::caption));
      if (model_.restoreApplying() || model_.quitting()) {
        // Under way: shown, and not to be left half done. A quit stops it where it safely can
        // and then ends vesk; until then the sheet says so.
        merge_->setEnabled(false);
        replace_->setEnabled(false);
        progress_ = new QProgressBar;
        // A range from 0 to 0 makes the bar show activity without a percentage, so its text is
        // hidden too.
        progress_->setRange(0, 0);
        progress_->setTextVisible(false);
        buttons->addWidget(progress_, 1);
        const QString doing = model_.quitting() ? QStringLiteral("Quitting…")
                              : model_.restoreHow() == AppModel::RestoreHow::merge ? QStringLiteral("Merging…")
                                                                                   : QStringLiteral("Replacing…");
        QPushButton* working = addButton(doing, true, [] {});
        working->setEnabled(false);
        // Leaves before the close and confirm buttons are made, so the disabled one naming the
        // work stands alone.
        break;
      }
      // A merge that would bring nothing back isn't offered: closing is then the thing to do.
      const QString confirm =
          whole || model_.restoreHow() == AppModel::RestoreHow::merge ? restoreConfirmTitle(preview, model_.restoreHow()) : QString();
      // Exactly one button is primary: this one when there is nothing to confirm, the confirm
      // button otherwise.
      addButton(QStringLiteral("Close Without Changes"), confirm.isEmpty(), close);
      if (!confirm.isEmpty()) addButton(confirm, true, [this] { model_.restore(); });
      break;
    }
    default: {
      const bool merged = model_.restoreHow() == AppModel::RestoreHow::merge;
      column->addWidget(titleLabel(merged ? QStringLiteral("Merged into Your Library")
                                          : QStringLiteral("Library Replaced from the Backup")));
      if (!sample) {
        // A replace removes the books its review counted as only here.
        const auto& preview = model_.restorePreview();
        column->addWidget(secondary(restoredText(model_.restoredBooks(), model_.restoredFiles(), model_.restoreHow(),
                                                 model_.restoreLeftBehind(), preview ? preview->booksOnlyHere : 0,
                                                 model_.restoredWithoutFile(), model_.restoredWithoutFileRemedy())));
        // Picks up the label added just above, which secondary() made a ToneLabel, and raises its
        // tone. Nothing may be added to the column between the two.
        qobject_cast<ToneLabel*>(column->itemAt(column->count() - 1)->widget())->setTone(Tone::primary);
      } else {
        auto* first = new ToneLabel(QStringLiteral("4 books are back, with their notes and places. The library before "
                                                   "this change is kept under Earlier Versions."));
        first->setWordWrap(true);
        column->addWidget(first);
        column->addWidget(secondary(QStringLiteral("Sync is waiting for you to look over the restored library before "
                                                   "sharing it with your other computer.")));
      }
      column->addStretch(1);
      addButton(QStringLiteral("Show the Library"), true, [this] {
        // Kept before the sheet closes: the Library window comes over the one the sheet was on.
        const std::function<void()> showLibrary = showLibrary_;
        // Ending the restore can close the sheet during this call. The lines after it still use
        // model_, which holds because a sheet deleted on close goes only once the event loop runs
        // again.
        model_.closeRestore();
        model_.setSidebar(library::SidebarItem::ofShelf(library::Shelf::all));
        if (showLibrary) showLibrary();
      });
      break;
    }
  }
  outer->addLayout(buttons);
  layout()->addWidget(body_);
  // A step with more to say (what a damaged backup can't give back, a long title) grows the
  // sheet downwards rather than cutting its lines, as far as the screen has room.
  const int said = column->hasHeightForWidth() ? column->heightForWidth(width()) : column->sizeHint().height();
  const int needed = said + outer->spacing() + buttons->sizeHint().height() + outer->contentsMargins().bottom();
  // With 500 for the text, 16 for spacing, 30 for the buttons and 24 below, needed is 570. A
  // screen with room for 540 gives 540 and the text scrolls; a short step stays at 400, and so
  // does a screen with less room than that.
  setFixedSize(560, std::max(400, std::min(needed, shell::roomOnScreen(this).height())));
  // Grown where it stands, its foot and buttons may have gone below the screen's edge.
  shell::keepOnScreen(this);
  if (isVisible()) body_->show();  // at once, not on the next pass of the event loop
  // Within a step the focus stays on its control (a choice made with the arrows, say); a new
  // step starts on its primary button, which answers Return even when focus sits elsewhere.
  if (sameStep && !kept.empty()) {
    kept.restoreIn(body_);
    return;
  }
  // While a backup is being checked there is no primary button, so this finds none and the focus
  // isn't moved.
  for (auto* b : body_->findChildren<QPushButton*>())
    if (b->isDefault()) b->setFocus();
  // A review reached by choosing a library, or asking for one, starts on that choice.
  if (libraryChoice_ && std::exchange(libraryChosen_, false)) libraryChoice_->setFocus();
}

// Finds the title by the 17 pixel font that titleLabel sets, and gives an empty text if no label
// has it.
QString RestoreSheet::title() const {
  const auto labels = body_->findChildren<ToneLabel*>();
  for (ToneLabel* label : labels)
    if (label->font().pixelSize() == 17) return label->text();
  return {};
}

QStringList RestoreSheet::texts() const {
  QStringList out;
  for (QLabel* label : body_->findChildren<QLabel*>()) {
    const auto* tone = qobject_cast<ToneLabel*>(label);
    // QLabel's text() isn't virtual, so a ToneLabel is asked through its own type.
    out << (tone ? tone->text() : label->text());
  }
  return out;
}

// Worked out again from the model with the function that fills the sheet, not read from the
// widgets. Outside the review step it is empty.
std::vector<RestoreTile> RestoreSheet::tiles() const {
  return stepNumber() == 3 ? restoreTiles(model_.restorePreview(), model_.restoreHow()) : std::vector<RestoreTile>{};
}

// The wanted text goes through buttonText, as it did when the button was made, so callers pass the
// plain wording. The pointer is good until the next rebuild.
QPushButton* RestoreSheet::button(const QString& text) const {
  for (QPushButton* b : body_->findChildren<QPushButton*>())
    if (b->text() == buttonText(text)) return b;
  return nullptr;
}

namespace {

// Watches the model for the host: opens the sheet while the step is set and the host shows.
class RestorePresenter final : public QObject {
 public:
  // The host is the parent, so the presenter lives exactly as long as the widget it watches and
  // may hold it by reference.
  RestorePresenter(QWidget& host, AppModel& model, std::function<void()> showLibrary)
      : QObject(&host), host_(host), model_(model), showLibrary_(std::move(showLibrary)) {
    host.installEventFilter(this);
    connect(&model, &AppModel::restoreStepChanged, this, &RestorePresenter::sync);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // Queued, so the sheet opens after the host has finished handling its own Show event.
    if (event->type() == QEvent::Show) QMetaObject::invokeMethod(this, &RestorePresenter::sync, Qt::QueuedConnection);
    return false;
  }

  // Brings sheet and model into agreement and does nothing when they already are, so it may be
  // called at any time. A step set while the host is hidden waits for the host's next Show event;
  // the check on sheet_ prevents a second sheet.
  void sync() {
    if (model_.restoreStep() && !sheet_ && host_.isVisible()) {
      sheet_ = new RestoreSheet(model_, host_.window(), showLibrary_);
      sheet_->setAttribute(Qt::WA_DeleteOnClose);
      // Any way the sheet closes ends the restore.
      connect(sheet_, &QDialog::finished, this, [this] {
        sheet_ = nullptr;  // it deletes itself later; a new one may open before that
        // When the model ended the restore itself the step is already gone, and it isn't ended a
        // second time.
        if (model_.restoreStep()) model_.closeRestore();
      });
      // Returns at once; the result comes back through finished, connected above.
      sheet_->open();
    } else if (!model_.restoreStep() && sheet_) {
      // This passes through the sheet's closeEvent, which refuses while a restore is being
      // applied.
      sheet_->close();
    }
  }

 private:
  QWidget& host_;
  AppModel& model_;
  std::function<void()> showLibrary_;
  QPointer<RestoreSheet> sheet_;
};

}  // namespace

// The host owns the presenter, so no pointer is kept. Call it once per host, since two presenters
// would each open a sheet. It doesn't look at the step right away: the first sync comes with the
// next step change or Show event.
void presentRestoreSheet(QWidget& host, AppModel& model, std::function<void()> showLibrary) {
  new RestorePresenter(host, model, std::move(showLibrary));
}

}  // namespace vesk::settings
