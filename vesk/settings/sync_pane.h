#pragma once

#include "vesk/settings/settings_context.h"
#include "vesk/settings/settings_form.h"

#include <QDialog>
#include <QPointer>

class QPushButton;
#include <QMessageBox>

namespace vesk::window {
class StatusGlyph;
}

namespace vesk::settings {

class PairSheet;

// The sample pane of syncing one library between computers: fixed rows whose controls change
// only the model's sample flags. Nothing is sent, read or written.
class SyncPane final : public FormPane {
  Q_OBJECT
 public:
  explicit SyncPane(const SettingsContext& context, QWidget* parent = nullptr);

  QPushButton* syncNow() const { return syncNow_; }
  QPushButton* pauseButton() const { return pause_; }
  QPushButton* removeAccess() const { return remove_; }
  QPushButton* addComputer() const { return add_; }
  QList<QPushButton*> inertButtons() const { return inert_; }
  window::StatusGlyph* glyph() const { return glyph_; }
  QString headline() const { return headline_->text(); }
  QString detail() const { return detail_->text(); }
  QString secondComputerLine() const { return secondLine_->text(); }
  // The remove-access confirmation while it shows.
  QMessageBox* confirmation() const { return confirmation_; }
  // Asks before removing the second computer's access; "Remove Access" removes it.
  void confirmRevoke();

  PairSheet* pairSheet() const { return pair_; }

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void refresh();
  void presentPairSheet();

  shell::AppModel& model_;
  QPointer<PairSheet> pair_;
  window::StatusGlyph* glyph_;
  ToneLabel* headline_;
  ToneLabel* detail_;
  QPushButton* syncNow_;
  QPushButton* pause_;
  ToneLabel* secondLine_;
  QPushButton* remove_;
  QPushButton* add_;
  QList<QPushButton*> inert_;
  QPointer<QMessageBox> confirmation_;
};

// "Add a Computer": three numbered steps and a sample fingerprint.
class PairSheet final : public QDialog {
  Q_OBJECT
 public:
  explicit PairSheet(QWidget* parent = nullptr);
  static QString fingerprint() { return QStringLiteral("7C2A · 91FE · 04B3 · D58E"); }
  QPushButton* doneButton() const { return done_; }
  QList<QPushButton*> inertButtons() const { return inert_; }

 private:
  QPushButton* done_;
  QList<QPushButton*> inert_;
};

}  // namespace vesk::settings
