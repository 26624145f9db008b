#pragma once

#include "vesk/library/enumerations.h"
#include "vesk/library/reader.h"
#include "vesk/shell/reader_hub_interface.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesk::window {

using library::SidebarItem;

// One known reader as its row shows it.
struct SidebarReader {
  library::Reader reader;
  QString status;        // the model's one-line status
  bool statusRust = false;  // sync phase unknown
  bool connected = false;
  bool syncing = false;
  double syncFraction = 0;
  bool operator==(const SidebarReader&) const = default;
};

// The help and accessible name of a reader row's accessory: "Syncing " and the name beside the
// sync circle, "Eject " and the name on the eject button, nothing when the row has neither.
QString readerAccessoryText(const SidebarReader& reader);

// Everything the sidebar's list is made from.
struct SidebarFacts {
  library::Scenario scenario = library::Scenario::everyday;
  qsizetype libraryCount = 0;
  qsizetype attentionCount = 0;
  qsizetype trashedCount = 0;
  std::vector<QString> collections;
  std::vector<SidebarReader> readers;
  bool hasHub = false;
  std::vector<shell::ReaderHubInterface::Unknown> unknown;
  std::vector<shell::ReaderHubInterface::UnknownCard> cards;
};

struct SidebarRow {
  enum class Kind { item, devicePrompt, cardPrompt, install };
  Kind kind = Kind::item;
  std::optional<SidebarItem> tag;  // selectable rows only
  QString title;
  QString detail;  // second line: a reader's status, a prompt's caption
  QString icon;
  qsizetype badge = 0;  // none drawn for 0
  enum class Tint { normal, rust, secondary, green } tint = Tint::normal;
  int index = -1;  // into readers, unknown or cards
  bool operator==(const SidebarRow&) const = default;
};

struct SidebarSection {
  QString header;      // empty for the first section
  QString storageKey;  // "collectionsExpanded", "readersExpanded"; empty when not collapsible
  std::vector<SidebarRow> rows;
  bool operator==(const SidebarSection&) const = default;
};

std::vector<SidebarSection> sidebarSections(const SidebarFacts& facts);

}  // namespace vesk::window
