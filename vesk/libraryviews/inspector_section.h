#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace vesk::libraryviews {

// A titled block of the inspector's tabs: a small semibold secondary heading, then the content.
class InspectorSection final : public QWidget {
  Q_OBJECT
 public:
  InspectorSection(const QString& title, QWidget* content, QWidget* parent = nullptr);
  QString title() const;
  QWidget* content() const { return content_; }
  // Puts `content` in place of the present one, which goes.
  void setContent(QWidget* content);

 private:
  QLabel* title_;
  QWidget* content_;
};

}  // namespace vesk::libraryviews
