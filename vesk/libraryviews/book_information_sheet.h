#pragma once

#include "vesk/library/library_snapshot.h"
#include "vesk/shell/app_model.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QUndoStack;

namespace vesk::libraryviews {

// Whether "Use the File’s" is offered: the file gives a title and the fields differ from it.
bool offersFileValues(const std::optional<library::LibrarySnapshot::ReadMetadata>& file, const QString& title,
                      const QString& authors);
// "The title and author the book’s file gives: “T” by A" (no " by …" without authors).
QString fileValuesTooltip(const library::LibrarySnapshot::ReadMetadata& file);
// A title of only spaces and line breaks can't be saved.
bool canSaveTitle(const QString& title);

// Corrects one book's title and authors; Save hands them to the model as typed.
class BookInformationSheet final : public QWidget {
  Q_OBJECT
 public:
  BookInformationSheet(shell::AppModel& model, QUndoStack* undo, QString bookID, QWidget* parent = nullptr);

  QLineEdit* titleField() const { return title_; }
  QLineEdit* authorsField() const { return authors_; }
  QPushButton* useFiles() const { return useFiles_; }
  QPushButton* save() const { return save_; }
  QPushButton* cancel() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const BookRecord* row() const;
  void load();
  void refresh();
  void dismiss();

  shell::AppModel& model_;
  QUndoStack* undo_;
  QString bookID_;
  bool loaded_ = false;
  QLineEdit* title_;
  QLineEdit* authors_;
  QPushButton* useFiles_;
  QPushButton* cancel_;
  QPushButton* save_;
  std::optional<library::LibrarySnapshot::ReadMetadata> shownFile_;  // the values the button fills in
};

}  // namespace vesk::libraryviews
