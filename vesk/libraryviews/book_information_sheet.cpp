/*
 * Edits the title and authors of one book, found by its id in the model's snapshot. The fields are
 * filled once, when the book is first found; after that, typing and snapshot changes only run
 * refresh(), which decides whether Save is enabled and whether the file's own values are offered.
 * Save passes the texts to the model with the undo stack, and both Save and Cancel end in
 * dismiss().
 */
#include "vesk/libraryviews/book_information_sheet.h"

#include "vesk/libraryviews/inspector_texts.h"
#include "vesk/libraryviews/inspector_widgets.h"
#include "vesk/window/fonts.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk::libraryviews {

// The comparison is exact: with "Emma" in the file, "Emma " in the field still counts as
// different.
bool offersFileValues(const std::optional<library::LibrarySnapshot::ReadMetadata>& file, const QString& title,
                      const QString& authors) {
  return file && (title != file->title || authors != file->authors);
}

QString fileValuesTooltip(const library::LibrarySnapshot::ReadMetadata& file) {
  QString text = QStringLiteral("The title and author the book\u2019s file gives: \u201C") + file.title +
                 QStringLiteral("\u201D");
  if (!file.authors.isEmpty()) text += QStringLiteral(" by ") + file.authors;
  return text;
}

// Trimming serves only this test; the text itself is saved with its spaces.
bool canSaveTitle(const QString& title) { return !title.trimmed().isEmpty(); }

BookInformationSheet::BookInformationSheet(shell::AppModel& model, QUndoStack* undo, QString bookID, QWidget* parent)
    : QWidget(parent),
      model_(model),
      undo_(undo),
      bookID_(std::move(bookID)),
      title_(new QLineEdit(this)),
      authors_(new QLineEdit(this)),
      useFiles_(new QPushButton(QStringLiteral("Use the File\u2019s"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      save_(new QPushButton(QStringLiteral("Save"), this)) {
  setFixedWidth(420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  layout->addWidget(textLabel(QStringLiteral("Book Information"), window::textFont(window::TextStyle::headline), this));
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  title_->setAccessibleName(QStringLiteral("Title"));
  authors_->setAccessibleName(QStringLiteral("Author"));
  authors_->setPlaceholderText(QStringLiteral("Several: commas between them"));
  form->addRow(QStringLiteral("Title"), title_);
  form->addRow(QStringLiteral("Author"), authors_);
  layout->addLayout(form);
  layout->addWidget(secondaryLabel(QStringLiteral("Your readers show the new title and author after their next sync."),
                                   window::textFont(window::TextStyle::callout), this));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(useFiles_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  // Return saves, wherever the focus is; Escape is the dialog's own cancel.
  save_->setDefault(true);
  save_->setAutoDefault(true);
  // Inside a dialog, Qt makes a focused auto-default button the default one, so leaving this on
  // would let Return press Cancel or the file button instead of Save.
  cancel_->setAutoDefault(false);
  useFiles_->setAutoDefault(false);

  connect(title_, &QLineEdit::textChanged, this, &BookInformationSheet::refresh);
  connect(authors_, &QLineEdit::textChanged, this, &BookInformationSheet::refresh);
  // The book may arrive with a later snapshot, so loading is tried until it succeeds. refresh()
  // runs either way, because the file's values may have changed too.
  connect(&model_, &shell::AppModel::snapshotChanged, this, [this] {
    if (!loaded_) load();
    refresh();
  });
  connect(useFiles_, &QPushButton::clicked, this, [this] {
    if (!shownFile_) return;
    // A copy is needed: setting the title runs refresh() at once, which may empty shownFile_. If
    // only the title differed, the fields then match the file and the offer ends before the
    // authors are set.
    const auto file = *shownFile_;
    title_->setText(file.title);
    authors_->setText(file.authors);
  });
  connect(cancel_, &QPushButton::clicked, this, &BookInformationSheet::dismiss);
  connect(save_, &QPushButton::clicked, this, [this] {
    if (!canSaveTitle(title_->text())) return;
    model_.editBookInfo(bookID_, title_->text(), authors_->text(), undo_);
    dismiss();
  });
  // Loading comes after the connections, so filling the fields already runs refresh(); the call
  // below covers a book that isn't there yet, when no text changes.
  load();
  refresh();
}

// Null while the snapshot lacks the book. The pointer leads into the snapshot, so callers look it
// up afresh instead of keeping it.
const BookRecord* BookInformationSheet::row() const {
  for (const auto& book : model_.snapshot().books)
    if (book.id == bookID_) return &book;
  return nullptr;
}

void BookInformationSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fitSheet(this, QStringLiteral("Book Information"));
  if (!loaded_) load();
}

void BookInformationSheet::load() {
  // A sheet that shows again keeps what was typed; a book not (yet) there is tried again.
  if (loaded_) return;
  const BookRecord* book = row();
  if (!book) return;
  title_->setText(book->title);
  authors_->setText(book->authors);
  // Set only once a book was found, so an early attempt without one doesn't block later ones.
  loaded_ = true;
}

void BookInformationSheet::refresh() {
  save_->setEnabled(canSaveTitle(title_->text()));
  const BookRecord* book = row();
  const auto file = book ? model_.snapshot().readMetadata(*book) : std::nullopt;
  const bool offered = offersFileValues(file, title_->text(), authors_->text());
  // Keeps exactly what the tooltip describes, so a click fills in the values the user was shown.
  shownFile_ = offered ? file : std::nullopt;
  useFiles_->setVisible(offered);
  useFiles_->setToolTip(offered ? plainTooltip(fileValuesTooltip(*file)) : QString());
}

void BookInformationSheet::dismiss() {
  // Save also closes through reject(), so the dialog's result doesn't tell saving from cancelling.
  // Outside a dialog only the model's sheet state is cleared.
  if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
  model_.setBookInfoSheet(std::nullopt);
}

}  // namespace vesk::libraryviews
