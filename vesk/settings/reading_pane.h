#pragma once

#include "vesk/settings/settings_context.h"
#include "vesk/settings/settings_form.h"

#include <vector>

class QPushButton;

namespace vesk::settings {

// The Reading tab: what a book added from now on gets on each reader model, and the way to
// the Reading Appearance window where that is changed.
class ReadingPane final : public FormPane {
  Q_OBJECT
 public:
  explicit ReadingPane(const SettingsContext& context, QWidget* parent = nullptr);

  // Per model in table order: its name, then the type size, margins and footer texts.
  std::vector<QStringList> rows() const;
  QPushButton* openButton() const { return open_; }

 private:
  void refresh();

  SettingsContext context_;
  std::vector<FormSection*> sections_;
  std::vector<std::array<QLabel*, 3>> values_;
  QPushButton* open_;
};

}  // namespace vesk::settings
