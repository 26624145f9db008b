/*
 * Converts between stored options, with type size in points, and the editor's steps, and works out
 * the names and labels a reader model is shown with.
 */
#include "vesk/library/appearance_settings.h"

#include <algorithm>

namespace vesk::library {

AppearanceSettings::Stored AppearanceSettings::storedValues() const {
  return {typeSizeTable[std::clamp<std::int64_t>(size, 0, 4)], margins, footer};
}

AppearanceSettings AppearanceSettings::fromOptions(const PrepareOptions& options, const DeviceProfile& profile) {
  AppearanceSettings settings;
  settings.size = profile.mediumStep;
  if (options.size) {
    const std::int64_t points = std::max<std::int64_t>(*options.size, 14);
    // Only an exact match changes the step; a size between two entries isn't rounded, and the
    // default set above stays.
    for (std::int64_t step = 0; step < 5; ++step)
      if (typeSizeTable[step] == points) settings.size = step;
  }
  settings.margins = options.margins;
  settings.footer = options.footer;
  return settings;
}

// A reader without a name of its own goes by the profile's name. The maker's word is cut out of
// the model, so Xteink X4 Pro gives X4 Pro.
ReaderProfile::ReaderProfile(const DeviceProfile& d, const std::optional<QString>& n, std::int64_t count)
    : width(static_cast<double>(d.canvasWidth)),
      height(static_cast<double>(d.canvasHeight)),
      ppi(static_cast<double>(d.ppi)),
      name(n.value_or(d.name)),
      model(QString(d.name).remove(QStringLiteral("Xteink "))),
      defaultSize(d.mediumStep),
      bookCount(count),
      device(d) {
  for (std::size_t i = 0; i < d.xHeightMM.size(); ++i) {
    sizeLabels.push_back(static_cast<std::int64_t>(i) == d.mediumStep
                             ? QStringLiteral("Medium")
                             : QString::asprintf("%.1f mm", d.xHeightMM[i]));
  }
}

}  // namespace vesk::library
