#pragma once

#include "vesk/library/device_profile.h"
#include "vesk/library/prepare_options.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vesk::library {

// The reading appearance as the editor shows it: a type-size step rather than points.
struct AppearanceSettings {
  using Margins = PrepareOptions::Margins;  // same cases and raw texts
  using Footer = PrepareOptions::Footer;

  std::int64_t size = 2;  // step 0…4 into the size table
  Margins margins = Margins::medium;
  Footer footer = Footer::page;

  bool operator==(const AppearanceSettings&) const = default;

  struct Stored {
    std::int64_t size;  // points
    Margins margins;
    Footer footer;
    bool operator==(const Stored&) const = default;
  };
  // The settings in stored terms; a step outside 0…4 is clamped into the table.
  Stored storedValues() const;

  // Settings from stored options: sizes below 14 read as 14, sizes the table lacks as the model's
  // default step.
  static AppearanceSettings fromOptions(const PrepareOptions& options, const DeviceProfile& profile);
};

// A reader model as the appearance views show it.
struct ReaderProfile {
  double width = 0, height = 0, ppi = 0;
  QString name;
  QString model;  // without the maker's word
  std::vector<QString> sizeLabels;
  std::int64_t defaultSize = 0;
  std::int64_t bookCount = 0;
  DeviceProfile device;

  bool operator==(const ReaderProfile&) const = default;

  ReaderProfile(const DeviceProfile& device, const std::optional<QString>& name, std::int64_t bookCount);
};

}  // namespace vesk::library
