#pragma once

#include "vesk/shell/app_model.h"

#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vesk::libraryviews {

// What the engine made of a book the last time it prepared its current original, its problem,
// or that nothing is prepared yet. Looked up again in every snapshot.
class PreparationReportSheet final : public QWidget {
  Q_OBJECT
 public:
  PreparationReportSheet(shell::AppModel& model, QString bookID, QWidget* parent = nullptr);

  QPushButton* done() const { return done_; }
  // The warnings' scrolling area; none without warnings.
  QScrollArea* warnings() const { return warnings_; }
  QScrollArea* letters() const { return letters_; }
  QWidget* body() const { return body_; }

  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void dismiss();

  shell::AppModel& model_;
  QString bookID_;
  QVBoxLayout* layout_;
  QWidget* body_ = nullptr;
  QScrollArea* warnings_ = nullptr;
  QScrollArea* letters_ = nullptr;
  QPushButton* done_;
};

}  // namespace vesk::libraryviews
