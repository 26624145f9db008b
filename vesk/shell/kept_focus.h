#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace vesk::shell {

// The focus inside a view that is about to be built again, and the text typed where it is, so
// that the same control of the new view takes both: a rebuild neither drops the focus nor sends
// the next key to a neighbour.
class KeptFocus {
 public:
  // Nothing kept when the focus is elsewhere.
  static KeptFocus in(QWidget* root);

  bool empty() const { return rank_ < 0; }

  // Focuses the control of the same kind and name, at the same rank among its likes, under
  // `root`; failing that the control at the same place in the focus order, so the focus stays
  // in the view. Text typed into the old control (still unsaved there) is given to the new one
  // when it shows something else; the cursor and selection come along.
  void restoreIn(QWidget* root) const;

 private:
  QByteArray kind_;
  QString name_;
  int rank_ = -1;
  int place_ = -1;
  std::optional<QString> typed_;
  int anchor_ = 0;
  int position_ = 0;
};

}  // namespace vesk::shell
