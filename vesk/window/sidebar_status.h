#pragma once

#include "vesk/window/sidebar_texts.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace vesk::shell {
class AppModel;
}

namespace vesk::window {

// The status block's lines for the model: the prototype's two, or the library's backup line.
std::vector<StatusLine> statusLines(const shell::AppModel& model);
// Runs `update` whenever something the lines read changes, while `context` lives.
void followStatusLines(shell::AppModel& model, QObject* context, const std::function<void()>& update);

// The foot of the sidebar: a divider, then one clickable line per status (glyph, title,
// detail); any click asks for Settings. In a row, each line's detail follows its title on one
// text line: where the sidebar has given way, the window's foot holds a backup warning so.
class SidebarStatus final : public QWidget {
  Q_OBJECT
 public:
  enum class Shape { stacked, row };
  explicit SidebarStatus(QWidget* parent = nullptr, Shape shape = Shape::stacked);

  void setLines(const std::vector<StatusLine>& lines);
  const std::vector<StatusLine>& lines() const { return lines_; }
  QWidget* lineWidget(int index) const;

 signals:
  void openSettings();

 private:
  Shape shape_;
  std::vector<StatusLine> lines_;
  QVBoxLayout* rows_;
};

}  // namespace vesk::window
