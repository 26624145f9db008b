#pragma once

#include <QApplication>

namespace vesk::test {

// A QApplication for the length of one test: widgets need one, and Qt allows one at a time.
class WidgetApplication {
 public:
  WidgetApplication() : app_(argc_, argv_) {}

 private:
  int argc_ = 1;
  char name_[18] = "vesk-shell-tests";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
};

}  // namespace vesk::test
