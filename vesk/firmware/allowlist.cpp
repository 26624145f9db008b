/*
 * Decides whether firmware may be written to a reader. modelHints() looks for known model names in
 * raw bytes, while verdict() takes an identity with its hints already filled in. The verdict
 * narrows the table by chip, then by model, and checks the one unit left for flash size, USB lock
 * and a known profile. The first test that fails returns its refusal, so the order of the tests
 * decides which message is given.
 */
#include "vesk/firmware/allowlist.h"

#include <algorithm>

namespace vesk::firmware {

using library::AllowedUnit;
using library::DeviceProfile;

// Each byte keeps its position in the text. A high byte therefore separates its neighbours instead
// of letting them join into a hint.
std::vector<QString> Allowlist::modelHints(std::span<const std::uint8_t> nvs, const std::vector<AllowedUnit>& units) {
  // Bytes of 0x80 and above become spaces, so the rest is plain ASCII.
  QString text(static_cast<qsizetype>(nvs.size()), QChar(' '));
  for (std::size_t i = 0; i < nvs.size(); ++i)
    if (nvs[i] < 0x80) text[static_cast<qsizetype>(i)] = QChar(nvs[i]);
  // Hints come out in table order, not in the order they occur in the bytes, and one shared by
  // several units is listed once.
  std::vector<QString> found;
  for (const AllowedUnit& unit : units)
    for (const QString& hint : unit.modelHints)
      if (text.contains(hint, Qt::CaseSensitive) && std::find(found.begin(), found.end(), hint) == found.end())
        found.push_back(hint);
  return found;
}

Allowlist::Verdict Allowlist::verdict(const Identity& identity, const std::vector<AllowedUnit>& units) {
  // Points into units, which must outlive these lists. Filtering by chip first means no later step
  // can pick a unit with another chip.
  std::vector<const AllowedUnit*> sameChip;
  for (const AllowedUnit& unit : units)
    if (unit.chip.toUpper() == identity.chip.toUpper()) sameChip.push_back(&unit);
  if (sameChip.empty()) {
    return Refused{Reason::chip,
                   "This device has an " + identity.chip +
                       ", which is not in any Xteink reader vesk supports. Nothing has been written to it.",
                   {}};
  }

  const auto matching = [&](auto&& test) {
    std::vector<const AllowedUnit*> out;
    for (const AllowedUnit* unit : sameChip)
      if (test(*unit)) out.push_back(unit);
    return out;
  };
  std::vector<const AllowedUnit*> candidates;
  // The reported profile comes before the hints. If no unit of this chip has it, the list stays
  // empty and the hints are tried.
  if (identity.veskProfile) candidates = matching([&](const AllowedUnit& u) { return u.profile == *identity.veskProfile; });
  if (candidates.empty()) {
    candidates = matching([&](const AllowedUnit& u) {
      return std::any_of(u.modelHints.begin(), u.modelHints.end(), [&](const QString& h) {
        return std::any_of(identity.hints.begin(), identity.hints.end(),
                           [&](const QString& found) { return found.toLower().contains(h.toLower()); });
      });
    });
  }
  // The choice counts when nothing else matched, so it can't override what the firmware showed.
  if (candidates.empty() && identity.chosenProfile)
    candidates = matching([&](const AllowedUnit& u) { return u.profile == *identity.chosenProfile; });

  if (candidates.empty()) {
    std::vector<DeviceProfile> choices;
    for (const AllowedUnit* unit : sameChip)
      if (const DeviceProfile* profile = DeviceProfile::profile(unit->profile)) choices.push_back(*profile);
    return Refused{Reason::unknown,
                   "The model couldn’t be identified from the installed firmware. Choose the physical reader model "
                   "below. Your reader hasn’t been changed.",
                   std::move(choices)};
  }
  if (candidates.size() > 1) {
    return Refused{Reason::unknown,
                   "This could be more than one model, so vesk won’t install on it. Your reader hasn’t been changed.",
                   {}};
  }
  const AllowedUnit& unit = *candidates.front();
  const DeviceProfile* profile = DeviceProfile::profile(unit.profile);
  // Falls back to the profile's id, so the size and lock messages can name a unit that has no
  // profile.
  const QString name = profile != nullptr ? profile->name : unit.profile;
  if (unit.flashMB != identity.flashMB) {
    return Refused{Reason::unknown,
                   "This reader reports " + QString::number(identity.flashMB) + " MB of flash where the " + name +
                       " has " + QString::number(unit.flashMB) +
                       " MB: vesk won’t install on a unit it doesn’t recognise.",
                   {}};
  }
  if (unit.usbLocked == AllowedUnit::USBLock::yes) {
    return Refused{Reason::locked,
                   "This " + name + " is locked against firmware written over USB. vesk doesn’t unlock readers.", {}};
  }
  if (profile == nullptr) {
    return Refused{Reason::unknown,
                   "vesk has no profile for the " + name + ", so it won’t install on it. Your reader hasn’t been changed.",
                   {}};
  }
  // Copies both, so the result doesn't depend on units afterwards.
  return Ok{unit, *profile};
}

}  // namespace vesk::firmware
