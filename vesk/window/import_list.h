#pragma once

#include <QListView>

class QTimer;

namespace vesk::window {

class ImportItemsModel;
class ImportRowDelegate;

// The import's files as rows at their readable height: the mark, the title over its status,
// the file's name. The list grows with its rows up to the room it is given, then scrolls.
class ImportList final : public QListView {
  Q_OBJECT
 public:
  explicit ImportList(ImportItemsModel& rows, QWidget* parent = nullptr);

  ImportItemsModel& rows() const { return rows_; }
  // Every row is this tall, its divider included.
  int rowHeight() const;
  // As tall as the rows, but no taller than `most` unless that would show fewer than three.
  void fitHeight(int most);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int> turningRows() const;
  void turnRings();

  ImportItemsModel& rows_;
  ImportRowDelegate* delegate_;
  QTimer* ring_;
  double angle_ = 0;
  int most_ = -1;  // none: as tall as the rows
};

}  // namespace vesk::window
