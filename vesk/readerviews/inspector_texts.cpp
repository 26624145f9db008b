#include "vesk/readerviews/inspector_texts.h"

#include "vesk/database/firmware_backup_record.h"
#include "vesk/firmware/install_session.h"
#include "vesk/library/device_profile.h"
#include "vesk/links/protocol_failure.h"

#include <QCoreApplication>

namespace vesk::readerviews {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("ReaderInspector", text); }

}  // namespace

// --- The connect sheet ---

ConnectTexts connectTexts(const std::optional<library::Reader>& reader) {
  // Linux asks no permission for a serial device, so there is no step for it.
  const library::DeviceProfile* profile = reader ? library::DeviceProfile::profile(reader->profileID) : nullptr;
  const bool pogo = profile && profile->usbPath == QLatin1String("pogo");
  ConnectTexts t;
  t.title = tr("Connect %1").arg(reader ? reader->name : tr("Your Reader"));
  t.steps = {pogo ? tr("Wake the reader and clip the pogo adapter to its back, then plug the cable into this computer. "
                       "Use a cable that carries data, not only charge.")
                  : tr("Wake the reader and plug its USB-C cable into this computer. Use a cable that carries data, "
                       "not only charge."),
             tr("vesk saves its reading places first, then brings it up to date.")};
  t.help = tr("Wake it with any key, try another cable or port, and quit other apps that may be using it.");
  t.waiting = tr("Waiting for %1…").arg(reader ? reader->name : tr("the reader"));
  return t;
}

// --- The reader inspector's firmware row ---

FirmwareRow firmwareRow(const FirmwareFacts& facts) {
  using Update = shell::ReaderHubInterface::FirmwareUpdate;
  FirmwareRow row;
  if (facts.hasHub && facts.entry) {
    switch (facts.entry->kind) {
      case Update::Kind::sending:
        row.kind = FirmwareRow::Kind::sending;
        row.fraction = std::clamp(facts.entry->fraction, 0.0, 1.0);
        row.text = tr("Sending vesk to the reader’s spare slot… its current vesk keeps running.");
        break;
      case Update::Kind::restarting:
        row.kind = FirmwareRow::Kind::restarting;
        row.text = tr("The reader is restarting into the new vesk and checking itself.");
        break;
      case Update::Kind::finished:
        row.kind = FirmwareRow::Kind::finished;
        row.text = facts.entry->text;
        break;
      case Update::Kind::failed:
        row.kind = FirmwareRow::Kind::failed;
        row.text = facts.entry->text;
        break;
    }
    return row;
  }
  if (!facts.updateAvailable) return row;
  const bool canUpdate = !facts.hasHub || !facts.wireless || facts.canUpdate;
  row.kind = FirmwareRow::Kind::button;
  row.enabled = facts.connected && canUpdate && !facts.syncing;
  row.text = !canUpdate       ? tr("Connect the reader with its cable for this update: its vesk can’t be updated over Wi-Fi")
             : facts.connected ? tr("Install the vesk this app carries")
                               : tr("Connect the reader to update it");
  return row;
}

bool prepareRestore(firmware::InstallSession& session, const std::optional<FirmwareBackupRecord>& record) {
  if (!record || session.hasTask()) return false;
  if (session.mode() != firmware::InstallSession::Mode::restore) session.setMode(firmware::InstallSession::Mode::restore);
  session.setRestoreFrom(*record);
  return true;
}

// --- The Wireless Sync section ---

bool offersWirelessSync(const std::optional<ReaderCapabilities>& caps) {
  return caps && caps->features && (caps->features->flags & 0x20u) != 0;
}

WirelessState wirelessState(const WirelessFacts& f) {
  WirelessState s;
  s.status = f.wireless ? tr("Connected over Wi-Fi") : f.paired ? tr("Paired with this computer") : tr("Not set up");
  if (f.paired && !f.wireless)
    s.hint = tr("To sync without the cable, choose Wireless sync on the reader’s home screen, with this computer on "
                "the same network and vesk open.");
  const QString cable = tr("Connect the reader to this computer with its cable to set up Wireless sync.");
  const QString noWifi = tr("This reader’s vesk has no Wireless sync. Update vesk on it first.");
  if (!f.paired && !f.overUSB) {
    s.action = WirelessState::Action::text, s.actionText = cable;
  } else if (f.overUSB && !f.offers) {
    s.action = WirelessState::Action::text, s.actionText = noWifi;
  } else if (!f.paired) {
    s.action = WirelessState::Action::setUp, s.actionText = tr("Set Up Wireless Sync…");
  } else if (f.overUSB) {
    s.action = WirelessState::Action::change, s.actionText = tr("Change Network or Pair Again…");
  }
  s.offersForget = f.paired;
  if (f.problem) {
    // There is no settings pane for Avahi to open: a refusal reads as a failure with its message.
    const QString message = QString::fromStdString(f.problem->message);
    s.problem = tr("vesk can’t look for readers on the network: %1").arg(message);
  }
  return s;
}

// --- The Wi-Fi set-up sheet ---

const links::WifiNetwork* chosenNetwork(const std::vector<links::WifiNetwork>& networks,
                                        const std::optional<NetworkChoice>& choice) {
  if (!choice) return nullptr;
  const auto* ssid = std::get_if<std::string>(&*choice);
  if (!ssid) return nullptr;
  for (const links::WifiNetwork& n : networks)
    if (n.ssid == *ssid) return &n;
  return nullptr;
}

bool canJoin(const std::vector<links::WifiNetwork>& networks, const std::optional<NetworkChoice>& choice,
             const QString& password) {
  if (choice && std::holds_alternative<KeepCurrent>(*choice)) return true;
  const links::WifiNetwork* chosen = chosenNetwork(networks, choice);
  if (!chosen) return false;
  if (chosen->security == links::WifiNetwork::Security::open) return true;
  const auto bytes = password.toUtf8().size();
  return bytes >= 8 && bytes <= 63;
}

int signalBars(int rssi) {
  if (rssi >= -55) return 3;
  if (rssi >= -67) return 2;
  if (rssi >= -78) return 1;
  return 0;
}

QString networkName(const std::string& ssid) { return QString::fromUtf8(ssid.data(), qsizetype(ssid.size())); }

QString keepRowText(const std::string& network) { return tr("Keep “%1”").arg(networkName(network)); }

QString defaultButtonText(const std::optional<NetworkChoice>& choice) {
  return choice && std::holds_alternative<KeepCurrent>(*choice) ? tr("Pair") : tr("Join and Pair");
}

QString passwordLabel(const links::WifiNetwork& network) {
  return tr("Password for “%1”").arg(networkName(network.ssid));
}

std::optional<QString> anotherComputerNote(const std::optional<links::WirelessInfo>& info) {
  if (!info || info->paired != links::WirelessInfo::Paired::another) return std::nullopt;
  return tr("This reader is paired with “%1”. Pairing with this computer replaces it, once you confirm on the reader.")
      .arg(QString::fromStdString(info->computerName));
}

JoinRequest joinRequest(const std::vector<links::WifiNetwork>& networks, const NetworkChoice& choice,
                        const QString& password) {
  if (std::holds_alternative<KeepCurrent>(choice)) return {std::nullopt, password.toStdString()};
  const links::WifiNetwork* chosen = chosenNetwork(networks, choice);
  const std::string ssid = chosen ? chosen->ssid : std::get<std::string>(choice);
  const bool open = chosen && chosen->security == links::WifiNetwork::Security::open;
  return {ssid, open ? std::string() : password.toStdString()};
}

QString scanFailureText(const QString& description) {
  return tr("The reader couldn’t look for networks: %1").arg(description);
}

QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const links::ProtocolFailure& failure) {
    return QString::fromStdString(failure.message);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return tr("Something went wrong.");
}

}  // namespace vesk::readerviews
