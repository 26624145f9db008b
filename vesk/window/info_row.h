#pragma once

#include <QWidget>

namespace vesk::window {

// A label in a 78-px secondary column, then the value across the rest; read as one element.
class InfoRow final : public QWidget {
  Q_OBJECT
 public:
  InfoRow(const QString& label, QWidget* value, QWidget* parent = nullptr);
  InfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);

  QWidget* value() const { return value_; }
  // A row made with a text value shows another.
  void setValue(const QString& value);

  static constexpr int kLabelWidth = 78;

 private:
  QWidget* value_;
  QString label_;
};

}  // namespace vesk::window
