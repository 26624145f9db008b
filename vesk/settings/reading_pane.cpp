/*
 * Shows three read-only texts for each device profile, taken from the model's default appearance,
 * with a button that asks for the appearance window. The constructor keeps each profile's labels
 * in values_ at the profile's own index; refresh and rows pair the two by that index, so the order
 * of the profiles must not change while the pane lives.
 */
#include "vesk/settings/reading_pane.h"

#include "vesk/library/device_profile.h"
#include "vesk/shell/app_model.h"

#include <QPushButton>

namespace vesk::settings {

ReadingPane::ReadingPane(const SettingsContext& context, QWidget* parent) : FormPane(520, parent), context_(context) {
  for (const library::DeviceProfile& profile : library::DeviceProfile::all()) {
    FormSection* section = addSection(profile.name);
    std::array<QLabel*, 3> values{};
    const QString titles[3] = {QStringLiteral("Type size"), QStringLiteral("Margins"), QStringLiteral("Footer")};
    for (int i = 0; i < 3; ++i) {
      auto* value = new ToneLabel({}, Tone::secondary);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      section->addRow(labelledRow(titles[i], value));
      // The positions follow titles: 0 is type size, 1 margins, 2 footer. refresh writes by the
      // same positions.
      values[i] = value;
    }
    sections_.push_back(section);
    values_.push_back(values);
  }
  FormSection* last = addSection({}, QStringLiteral("Defaults apply to books you add from now on, per reader model. "
                                                    "Change them in the exact preview, choosing “Books you add from now on”."));
  open_ = smallButton(QStringLiteral("Open Reading Appearance…"));
  last->addRow(buttonRow({open_}));
  connect(open_, &QPushButton::clicked, this, [this] {
    if (context_.openWindow) context_.openWindow(QStringLiteral("appearance"));
  });
  finish();
  // The labels were made empty, and this fills them for the first time.
  refresh();
  connect(context.model, &shell::AppModel::snapshotChanged, this, &ReadingPane::refresh);
}

void ReadingPane::refresh() {
  const auto& profiles = library::DeviceProfile::all();
  // Bounded by both lists, so neither is read past its end.
  for (std::size_t i = 0; i < profiles.size() && i < values_.size(); ++i) {
    const shell::AppearanceSummary summary = context_.model->defaultAppearanceSummary(profiles[i]);
    values_[i][0]->setText(summary.size);
    values_[i][1]->setText(summary.margins);
    values_[i][2]->setText(summary.footer);
  }
}

// Read from the labels, not the model, so it gives what is on screen.
std::vector<QStringList> ReadingPane::rows() const {
  std::vector<QStringList> out;
  const auto& profiles = library::DeviceProfile::all();
  for (std::size_t i = 0; i < profiles.size() && i < values_.size(); ++i)
    out.push_back({profiles[i].name, values_[i][0]->text(), values_[i][1]->text(), values_[i][2]->text()});
  return out;
}

}  // namespace vesk::settings
