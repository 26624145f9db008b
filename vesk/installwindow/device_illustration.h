#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace vesk::installwindow {

// A reader seen from the front with its keys, a cable at its foot and a caption; one key can
// be lit. The same shapes for every model. Decoration only: no input, not announced.
class DeviceIllustration final : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceIllustration(QWidget* parent = nullptr);

  void setLabel(const QString& label);
  void setHighlight(const std::optional<QString>& position);
  // The drawn key a setup key position lights: "front-1", "side" or none.
  static std::optional<QString> litKey(const std::optional<QString>& position);

  QSize sizeHint() const override { return {150, 260}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  std::optional<QString> lit_;
};

}  // namespace vesk::installwindow
