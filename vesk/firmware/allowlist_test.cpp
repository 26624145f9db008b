/*
 * Checks the hint search and the verdicts against the built-in table and against a changed copy of
 * it. Most cases turn a verdict into one text with describe() and compare it with the exact
 * message, so a reworded refusal has to be changed here too.
 */
#include "vesk/firmware/allowlist.h"

#include "vesk/database/test_printing.h"

#include <gtest/gtest.h>

namespace vesk::firmware {
namespace {

using namespace std::string_literals;
using library::AllowedUnit;
using library::DeviceProfile;

// Gives the parts that decide a verdict, with 16 MB as the usual flash size. Both profiles start
// unset, and tests that need one fill it in afterwards.
Allowlist::Identity identity(QString chip, std::vector<QString> hints = {}, std::int64_t flashMB = 16) {
  return {std::move(chip), flashMB, "5e:1f:09:a4:1c:7e", std::move(hints), std::nullopt, std::nullopt};
}

// Puts the ids of the offered choices after a bar, as in "| x3 x4". The reason of a refusal is not
// part of the text.
QString describe(const Allowlist::Verdict& verdict) {
  if (const auto* ok = std::get_if<Allowlist::Ok>(&verdict)) return "ok " + ok->profile.id;
  const auto& refused = std::get<Allowlist::Refused>(verdict);
  QString choices;
  for (const DeviceProfile& p : refused.choices) choices += " " + p.id;
  return refused.message + (choices.isEmpty() ? "" : " |" + choices);
}

TEST(Allowlist, ModelHintsInNVS) {
  struct Case {
    // A std::string, so that a case written with the s suffix keeps its zero bytes. A plain
    // literal would end at the first one.
    std::string nvs;
    std::vector<QString> hints;
  } cases[] = {
      {"", {}},
      {"\x01model\x00X4 Pro\x00"s, {"X4", "X4 Pro"}},  // the shorter hint of another row is found too
      {"ESP32S3_X4_TL", {"X4", "ESP32S3_X4_TL"}},
      {"X4 \xC3\xA9Pro X3", {"X3", "X4"}},  // high bytes read as spaces: no "X4 Pro"
      {"x4 pro", {}},                       // the search is case-sensitive
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.nvs.begin(), c.nvs.end());
    EXPECT_EQ(Allowlist::modelHints(bytes, AllowedUnit::all()), c.hints) << c.nvs;
  }
  // With no units in the table there is nothing to look for, even in bytes that spell a known
  // hint.
  EXPECT_TRUE(Allowlist::modelHints(std::vector<std::uint8_t>{'X', '4'}, {}).empty());
}

TEST(Allowlist, Verdicts) {
  // The hint matches no unit, so the chosen profile decides and the result is x4.
  auto chosen = identity("ESP32-C3", {"nothing"});
  chosen.chosenProfile = "x4";
  // The hint says X4C but the reported profile says x4pro, and the profile wins.
  auto own = identity("ESP32-S3", {"X4C"});
  own.veskProfile = "x4pro";
  // The same hint against a chosen profile instead: here the hint wins and the choice has no
  // effect.
  auto ignoredChoice = identity("ESP32-S3", {"X4C"});
  ignoredChoice.chosenProfile = "x4pro";

  struct Case {
    Allowlist::Identity identity;
    QString outcome;
  } cases[] = {
      {identity("ESP32-S3", {"X4", "X4 Pro"}), "ok x4pro"},
      {identity("ESP32-C3", {"X4", "X4 Pro"}), "ok x4"},
      {identity("esp32-s3", {"X4 Classic"}), "ok x4c"},
      {identity("ESP32-S3", {"something x4pro else"}), "ok x4pro"},  // identity hints compare ignoring case
      {identity("ESP32"),
       "This device has an ESP32, which is not in any Xteink reader vesk supports. Nothing has been written to it."},
      {identity("ESP32-C3", {"nothing"}),
       "The model couldn’t be identified from the installed firmware. Choose the physical reader model below. Your "
       "reader hasn’t been changed. | x3 x4"},
      {chosen, "ok x4"},
      {own, "ok x4pro"},
      {ignoredChoice, "ok x4c"},
      {identity("ESP32-S3", {"X4 Pro", "X4C"}),
       "This could be more than one model, so vesk won’t install on it. Your reader hasn’t been changed."},
      {identity("ESP32-C3", {"X3"}, 8),
       "This reader reports 8 MB of flash where the Xteink X3 has 16 MB: vesk won’t install on a unit it doesn’t "
       "recognise."},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(Allowlist::verdict(c.identity)), c.outcome) << c.identity.chip.toStdString();
}

TEST(Allowlist, LockedAndUnknownRows) {
  std::vector<AllowedUnit> units = AllowedUnit::all();
  // Changes the copy, so the built-in table stays as it is for other tests.
  units[0].usbLocked = AllowedUnit::USBLock::yes;
  // Copied from a real row, so chip, flash size and lock state pass, and the missing profile is
  // what refuses it.
  AllowedUnit stranger = units[1];
  stranger.profile = "x9";
  stranger.modelHints = {"X9"};
  units.push_back(stranger);
  struct Case {
    Allowlist::Identity identity;
    QString outcome;
  } cases[] = {
      {identity("ESP32-C3", {"X3"}),
       "This Xteink X3 is locked against firmware written over USB. vesk doesn’t unlock readers."},
      // The size test comes before the lock.
      {identity("ESP32-C3", {"X3"}, 4),
       "This reader reports 4 MB of flash where the Xteink X3 has 16 MB: vesk won’t install on a unit it doesn’t "
       "recognise."},
      {identity("ESP32-C3", {"X9"}),
       "vesk has no profile for the x9, so it won’t install on it. Your reader hasn’t been changed."},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(Allowlist::verdict(c.identity, units)), c.outcome);
  // Looks at the refusal itself, because describe() leaves out the reason.
  const auto refused = std::get<Allowlist::Refused>(Allowlist::verdict(identity("ESP32-C3", {"X3"}), units));
  EXPECT_EQ(refused.reason, Allowlist::Reason::locked);
}

}  // namespace
}  // namespace vesk::firmware
