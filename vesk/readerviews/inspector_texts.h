#pragma once

// What the connect sheet, the reader inspector, its Wireless Sync section and the Wi-Fi set-up
// sheet say and allow, as plain functions; the views only lay them out.

#include "vesk/library/reader.h"
#include "vesk/links/reader_browser.h"
#include "vesk/links/wireless_channel.h"
#include "vesk/shell/reader_hub_interface.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vesk::firmware {
class InstallSession;
}
namespace vesk {
struct FirmwareBackupRecord;
}

namespace vesk::readerviews {

// --- The connect sheet ---

struct ConnectTexts {
  QString title;
  std::vector<QString> steps;
  QString help;
  QString waiting;
};
// `reader` none: no reader is focused ("Your Reader", "the reader").
ConnectTexts connectTexts(const std::optional<library::Reader>& reader);

// --- The reader inspector's firmware row ---

struct FirmwareRow {
  enum class Kind { none, sending, restarting, finished, failed, button };
  Kind kind = Kind::none;
  double fraction = 0;
  QString text;  // the caption, or the button's help
  bool enabled = false;
};
struct FirmwareFacts {
  std::optional<shell::ReaderHubInterface::FirmwareUpdate> entry;  // the hub's, for this reader
  bool updateAvailable = false;                                    // the model's firmwareUpdate
  bool connected = false;                                          // in connectedReaderIDs
  bool hasHub = false;
  bool wireless = false;
  bool canUpdate = false;  // the hub's canUpdateFirmware
  bool syncing = false;
};
FirmwareRow firmwareRow(const FirmwareFacts& facts);

// Points the install session at the reader's kept backup, but only while it runs nothing: a
// backup or write under way keeps its own mode and source. Answers whether it changed it.
bool prepareRestore(firmware::InstallSession& session, const std::optional<FirmwareBackupRecord>& record);

// --- The Wireless Sync section ---

struct WirelessState {
  QString status;
  std::optional<QString> hint;
  enum class Action { none, text, setUp, change };
  Action action = Action::none;
  QString actionText;  // the text, or the button's label
  bool offersForget = false;
  std::optional<QString> problem;
};
struct WirelessFacts {
  bool paired = false, overUSB = false, wireless = false, offers = false;
  std::optional<links::ReaderBrowser::Problem> problem;
};
WirelessState wirelessState(const WirelessFacts& facts);
// Bit 5 of the extended flags: the reader's vesk offers Wireless sync.
bool offersWirelessSync(const std::optional<ReaderCapabilities>& caps);

// --- The Wi-Fi set-up sheet ---

// The list's selection: keep the reader's network, or one network of the scan by its name's
// own bytes. Tagged, so that no network name can pass for "keep".
struct KeepCurrent {
  bool operator==(const KeepCurrent&) const = default;
};
using NetworkChoice = std::variant<KeepCurrent, std::string>;

const links::WifiNetwork* chosenNetwork(const std::vector<links::WifiNetwork>& networks,
                                        const std::optional<NetworkChoice>& choice);
bool canJoin(const std::vector<links::WifiNetwork>& networks, const std::optional<NetworkChoice>& choice,
             const QString& password);
// 0 to 3 bars from the signal in dBm.
int signalBars(int rssi);
// The SSID as shown: its bytes as UTF-8, unreadable bytes replaced.
QString networkName(const std::string& ssid);
QString keepRowText(const std::string& network);
QString defaultButtonText(const std::optional<NetworkChoice>& choice);
QString passwordLabel(const links::WifiNetwork& network);
std::optional<QString> anotherComputerNote(const std::optional<links::WirelessInfo>& info);
// What goes to the hub: no SSID for "keep", an open network's empty password.
struct JoinRequest {
  std::optional<std::string> ssid;
  std::string password;
};
JoinRequest joinRequest(const std::vector<links::WifiNetwork>& networks, const NetworkChoice& choice,
                        const QString& password);
QString scanFailureText(const QString& description);
// The sentence of any failure the set-up meets.
QString failureText(std::exception_ptr error);

}  // namespace vesk::readerviews
