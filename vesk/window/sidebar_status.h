#pragma once

#include "vesk/window/sidebar_texts.h"

#include <QWidget>

class QVBoxLayout;

namespace vesk::window {

// The foot of the sidebar: a divider, then one clickable line per status (glyph, title,
// detail); any click asks for Settings.
class SidebarStatus final : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarStatus(QWidget* parent = nullptr);

  void setLines(const std::vector<StatusLine>& lines);
  const std::vector<StatusLine>& lines() const { return lines_; }
  QWidget* lineWidget(int index) const;

 signals:
  void openSettings();

 private:
  std::vector<StatusLine> lines_;
  QVBoxLayout* rows_;
};

}  // namespace vesk::window
