#pragma once

#include "vesk/library/book.h"
#include "vesk/libraryviews/copies_rows.h"
#include "vesk/shell/app_model.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <vector>

class QLabel;

namespace vesk::window {
class InfoRow;
class StatusLabel;
}  // namespace vesk::window

namespace vesk::libraryviews {

class InspectorSection;

// A path on at most two lines, broken anywhere; when it needs more, its middle gives way to
// an ellipsis. It can be selected and copied.
class PathLabel final : public QPlainTextEdit {
  Q_OBJECT
 public:
  PathLabel(const QString& path, QWidget* parent = nullptr);
  void setPath(const QString& path);
  QString path() const { return path_; }
  // What is shown at this width: the path, or its start and end around "…".
  QString shownText(int width) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int lines(const QString& text, int width) const;

  QString path_;
};

// "Copies & Versions" of one book: its original files, the monitored file that follows it and
// where its prepared copies stand on each reader.
class CopiesTab final : public QWidget {
  Q_OBJECT
 public:
  CopiesTab(shell::AppModel& model, const library::Book& book, QWidget* parent = nullptr);

  // Shows another book, or the same one changed: the cards stay, a reader's card keeps to its
  // reader, and only cards that come or go are made or removed.
  void setBook(const library::Book& book);

 private:
  // One reader's card under "Prepared Copies".
  struct CopyCard {
    QString reader;
    QWidget* card;
    window::StatusLabel* state;  // null on the "No reader copies" card
    QLabel* detail;
  };

  QWidget* originalFiles();
  void showIntegrity(const library::Book& book);
  void showOlderFiles(const library::Book& book);
  void showMonitoredFile();
  void showCopies(const library::Book& book);
  CopyCard copyCard(const CopyRow& row);

  shell::AppModel& model_;
  QString bookID_;
  QLabel* file_ = nullptr;
  QWidget* facts_ = nullptr;
  window::InfoRow* size_ = nullptr;
  window::InfoRow* integrity_ = nullptr;
  bool integrityWarns_ = false;  // its value is told in rust
  QLabel* digest_ = nullptr;
  QWidget* olderList_ = nullptr;
  std::vector<QString> older_;
  InspectorSection* monitored_ = nullptr;
  PathLabel* path_ = nullptr;
  QLabel* note_ = nullptr;
  bool noteWarns_ = false;
  QWidget* copies_ = nullptr;
  std::vector<CopyCard> cards_;
};

}  // namespace vesk::libraryviews
