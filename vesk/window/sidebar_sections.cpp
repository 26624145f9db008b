/*
 * Turns a plain snapshot of facts into the sections and rows the sidebar lists, with no widget or
 * model involved, so equal facts give rows that compare equal. The order is fixed: an untitled top
 * section, Shelves, Collections, then Readers; on a first run Collections is left out and Readers
 * holds just the install row. Prompt and reader rows carry an index into the vector of facts they
 * came from, so they must be read against the same facts.
 */
#include "vesk/window/sidebar_sections.h"

#include "vesk/window/sidebar_texts.h"

namespace vesk::window {

namespace {

using Kind = SidebarRow::Kind;
using Tint = SidebarRow::Tint;

// A badge of 0 draws nothing, so shelves listed without a count rely on the default.
SidebarRow shelfRow(Shelf shelf, qsizetype badge = 0, Tint tint = Tint::normal) {
  const ShelfLabel label = shelfLabel(shelf);
  return {Kind::item, SidebarItem::ofShelf(shelf), label.title, {}, label.icon, badge, tint, -1};
}

SidebarRow installRow() {
  return {Kind::install, std::nullopt, QStringLiteral("Install vesk on a Reader\u2026"), {}, QStringLiteral("plus.circle"), 0,
          Tint::green, -1};
}

}  // namespace

// Readers is the fourth section in everyday use but the third on a first run, so a caller can't
// find it by a fixed position.
std::vector<SidebarSection> sidebarSections(const SidebarFacts& facts) {
  const bool firstRun = facts.scenario == library::Scenario::firstRun;
  std::vector<SidebarSection> sections;

  SidebarSection top;
  top.rows.push_back(shelfRow(Shelf::all, firstRun ? 0 : facts.libraryCount));
  top.rows.push_back({Kind::item, SidebarItem::saved(), QStringLiteral("Saved"), {}, QStringLiteral("quote.opening"), 0,
                      Tint::normal, -1});
  // A count of 0 drops the row itself, not just its badge.
  if (facts.attentionCount >= 1 && facts.scenario == library::Scenario::everyday)
    top.rows.push_back(shelfRow(Shelf::attention, facts.attentionCount, Tint::rust));
  sections.push_back(std::move(top));

  SidebarSection shelves{QStringLiteral("Shelves"), {}, {}};
  for (Shelf shelf : listedShelves()) shelves.rows.push_back(shelfRow(shelf));
  sections.push_back(std::move(shelves));

  // Returns before collections, Trash and known readers are looked at, whatever the facts hold for
  // them.
  if (firstRun) {
    sections.push_back({QStringLiteral("Readers"), {}, {installRow()}});
    return sections;
  }

  SidebarSection collections{QStringLiteral("Collections"), QStringLiteral("collectionsExpanded"), {}};
  for (const QString& name : facts.collections)
    collections.rows.push_back({Kind::item, SidebarItem::ofCollection(name), name, {}, QStringLiteral("rectangle.stack"),
                                0, Tint::normal, -1});
  // Trash is added after the loop, so it stays last and the section has a row even with no
  // collections.
  collections.rows.push_back({Kind::item, SidebarItem::trash(), QStringLiteral("Trash"), {},
                              facts.trashedCount == 0 ? QStringLiteral("trash") : QStringLiteral("trash.fill"), 0,
                              Tint::secondary, -1});
  sections.push_back(std::move(collections));

  SidebarSection readers{QStringLiteral("Readers"), QStringLiteral("readersExpanded"), {}};
  for (int i = 0; i < static_cast<int>(facts.readers.size()); ++i) {
    const SidebarReader& r = facts.readers[static_cast<std::size_t>(i)];
    readers.rows.push_back({Kind::item, SidebarItem::ofReader(r.reader.id), r.reader.name, r.status,
                            r.connected ? QStringLiteral("rectangle.portrait.fill") : QStringLiteral("rectangle.portrait"),
                            0, Tint::normal, i});
  }
  // Without a hub the unknown devices and cards are ignored even if the facts list some.
  if (facts.hasHub) {
    for (int i = 0; i < static_cast<int>(facts.unknown.size()); ++i)
      readers.rows.push_back({Kind::devicePrompt, std::nullopt, QStringLiteral("A Reader Without vesk"),
                              facts.unknown[static_cast<std::size_t>(i)].why, QStringLiteral("rectangle.portrait"), 0,
                              Tint::normal, i});
    for (int i = 0; i < static_cast<int>(facts.cards.size()); ++i)
      readers.rows.push_back({Kind::cardPrompt, std::nullopt, QStringLiteral("A Reader\u2019s Card"),
                              cardCaption(facts.cards[static_cast<std::size_t>(i)].name, !facts.readers.empty()),
                              QStringLiteral("sdcard"), 0, Tint::normal, i});
  }
  // The offer to install gives way to a known reader or a shown device prompt, but a card alone
  // doesn't replace it.
  if (facts.readers.empty() && (!facts.hasHub || facts.unknown.empty())) readers.rows.push_back(installRow());
  sections.push_back(std::move(readers));
  return sections;
}

// Syncing is tested first: a reader both connected and syncing gets the sync text, not the eject
// one.
QString readerAccessoryText(const SidebarReader& reader) {
  if (reader.syncing) return QStringLiteral("Syncing ") + reader.reader.name;
  if (reader.connected) return QStringLiteral("Eject ") + reader.reader.name;
  return {};
}

}  // namespace vesk::window
