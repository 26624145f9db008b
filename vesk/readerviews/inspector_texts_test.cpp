/*
 * Pins down the wording and the yes-or-no decisions of the connect sheet, the reader inspector and
 * the Wi-Fi set-up sheet without building a widget. Most cases fill a facts struct or a list of
 * networks by hand, pass it to one function and compare the result with a literal, so a changed
 * sentence has to be changed here as well. Tables of rows cover the combinations of flags. The
 * last test differs: it works on real install sessions, one of them kept busy through a small
 * model and a hand-moved clock, to show that a running session is left alone.
 */
#include "vesk/readerviews/inspector_texts.h"

#include "vesk/database/firmware_backup_record.h"
#include "vesk/firmware/install_session.h"
#include "vesk/links/protocol_failure.h"

#include "vesk/core/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vesk::readerviews {
namespace {

// A library for the install session, without a hub.
class BusyModel final : public firmware::InstallModel {
 public:
  // The one answer a test can set: env is filled before the model is handed over, and each call
  // returns a copy of it. With a null hub and empty rename and select methods, the session can't
  // act on a reader through this model.
  std::optional<Environment> environment() const override { return env; }
  firmware::InstallHub* hub() const override { return nullptr; }
  std::optional<QString> readerName(const QString&) const override { return std::nullopt; }
  void renameReader(const QString&, const QString&) override {}
  void selectReader(const QString&) override {}
  std::optional<Environment> env;
};

using Update = shell::ReaderHubInterface::FirmwareUpdate;
using links::WifiNetwork;

TEST(ConnectSheetTexts, StepsByModel) {
  const auto none = connectTexts(std::nullopt);
  EXPECT_EQ(none.title, "Connect Your Reader");
  EXPECT_EQ(none.waiting, "Waiting for the reader…");
  // Has to stop the test on a mismatch, because the next lines index steps[0] and steps[1].
  ASSERT_EQ(none.steps.size(), 2u) << "no permission step on Linux";
  EXPECT_TRUE(none.steps[0].startsWith("Wake the reader and plug its USB-C cable into this computer."));
  EXPECT_EQ(none.steps[1], "vesk saves its reading places first, then brings it up to date.");
  EXPECT_EQ(none.help, "Wake it with any key, try another cable or port, and quit other apps that may be using it.");

  // One reader is tried with three profile IDs. Here x3 alone gets the pogo adapter step; x4 and
  // an unrecognised ID both get the USB-C step, so an unknown profile falls back to the general
  // wording.
  library::Reader x3;
  x3.name = "Pocket";
  x3.profileID = "x3";
  const auto pogo = connectTexts(x3);
  EXPECT_EQ(pogo.title, "Connect Pocket");
  EXPECT_EQ(pogo.waiting, "Waiting for Pocket…");
  EXPECT_TRUE(pogo.steps[0].startsWith("Wake the reader and clip the pogo adapter to its back"));
  x3.profileID = "x4";
  EXPECT_TRUE(connectTexts(x3).steps[0].contains("USB-C"));
  x3.profileID = "unknown-model";
  EXPECT_TRUE(connectTexts(x3).steps[0].contains("USB-C"));
}

// Covers the row's three sources in turn: nothing to show, an entry from the hub, and the button
// for an available update.
TEST(ReaderInspectorTexts, FirmwareRowStates) {
  FirmwareFacts facts;
  facts.hasHub = true;
  EXPECT_EQ(firmwareRow(facts).kind, FirmwareRow::Kind::none) << "nothing to offer";

  struct Case {
    Update entry;
    FirmwareRow::Kind kind;
    QString text;
  };
  // Sending and restarting have fixed sentences, while finished and failed show the message
  // carried by the entry itself.
  const Case entries[] = {
      {{Update::Kind::sending, 0.4, {}, {}, {}}, FirmwareRow::Kind::sending,
       "Sending vesk to the reader’s spare slot… its current vesk keeps running."},
      {{Update::Kind::restarting, 0, "2.2", QDateTime::currentDateTimeUtc(), {}}, FirmwareRow::Kind::restarting,
       "The reader is restarting into the new vesk and checking itself."},
      {{Update::Kind::finished, 0, {}, {}, "Updated to 2.2."}, FirmwareRow::Kind::finished, "Updated to 2.2."},
      {{Update::Kind::failed, 0, {}, {}, "It didn’t take."}, FirmwareRow::Kind::failed, "It didn’t take."},
  };
  for (const Case& c : entries) {
    facts.entry = c.entry;
    // Set together with the entry, so that each row also proves the order of precedence: an update
    // under way or just ended hides the button.
    facts.updateAvailable = true;
    const FirmwareRow row = firmwareRow(facts);
    EXPECT_EQ(row.kind, c.kind);
    EXPECT_EQ(row.text, c.text);
  }
  // The fraction comes through unscaled. The row widget later turns this 0.4 into 400 of 1000 on
  // its bar.
  EXPECT_DOUBLE_EQ(firmwareRow({Update{Update::Kind::sending, 0.4, {}, {}, {}}, false, false, true}).fraction, 0.4);

  // The button: over USB, over Wi-Fi, not connected, syncing.
  struct Button {
    const char* name;
    bool hasHub, connected, wireless, canUpdate, syncing;
    bool enabled;
    QString help;
  };
  const QString cable = "Connect the reader with its cable for this update: its vesk can’t be updated over Wi-Fi";
  // The help names the obstacle only when the user can remove it with a cable: a missing
  // connection, or Wi-Fi to a reader that can't be updated that way. A sync under way disables the
  // button but keeps the ordinary help. Without a hub the button is enabled even though canUpdate
  // is false.
  const Button buttons[] = {
      {"USB", true, true, false, true, false, true, "Install the vesk this app carries"},
      {"Wi-Fi without updates", true, true, true, false, false, false, cable},
      {"Wi-Fi with updates", true, true, true, true, false, true, "Install the vesk this app carries"},
      {"not connected", true, false, false, false, false, false, "Connect the reader to update it"},
      {"syncing", true, true, false, true, true, false, "Install the vesk this app carries"},
      {"no hub", false, true, false, false, false, true, "Install the vesk this app carries"},
  };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.name);
    // Fresh facts in each round leave the entry empty, which is what lets the row get as far as
    // the button.
    FirmwareFacts f;
    f.updateAvailable = true;
    f.hasHub = b.hasHub, f.connected = b.connected, f.wireless = b.wireless, f.canUpdate = b.canUpdate;
    f.syncing = b.syncing;
    const FirmwareRow row = firmwareRow(f);
    EXPECT_EQ(row.kind, FirmwareRow::Kind::button);
    EXPECT_EQ(row.enabled, b.enabled);
    EXPECT_EQ(row.text, b.help);
  }
}

TEST(ReaderInspectorTexts, WirelessSectionStates) {
  const QString cable = "Connect the reader to this computer with its cable to set up Wireless sync.";
  const QString noWifi = "This reader’s vesk has no Wireless sync. Update vesk on it first.";
  using A = WirelessState::Action;
  struct Case {
    bool paired, usb, wifi, offers;
    QString status;
    bool hint;
    A action;
    QString actionText;
    bool forget;
  };
  // Wi-Fi decides the status first, then the pairing. The hint appears for a paired reader that
  // isn't on Wi-Fi, and Forget follows the pairing alone. The action depends on the cable: over
  // USB it is a button if the reader offers Wireless sync and the update advice if not; without
  // USB an unpaired reader gets the cable advice and a paired one gets nothing.
  const Case cases[] = {
      {false, false, false, false, "Not set up", false, A::text, cable, false},
      {false, true, false, true, "Not set up", false, A::setUp, "Set Up Wireless Sync…", false},
      {false, true, false, false, "Not set up", false, A::text, noWifi, false},
      {true, true, false, true, "Paired with this computer", true, A::change, "Change Network or Pair Again…", true},
      {true, true, false, false, "Paired with this computer", true, A::text, noWifi, true},
      {true, false, false, false, "Paired with this computer", true, A::none, "", true},
      {true, false, true, true, "Connected over Wi-Fi", false, A::none, "", true},
      // A pairing forgotten while its Wi-Fi connection was busy.
      {false, false, true, true, "Connected over Wi-Fi", false, A::text, cable, false},
  };
  for (const Case& c : cases) {
    const WirelessState s = wirelessState({c.paired, c.usb, c.wifi, c.offers, std::nullopt});
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.hint.has_value(), c.hint);
    EXPECT_EQ(s.action, c.action);
    EXPECT_EQ(s.actionText, c.actionText);
    EXPECT_EQ(s.offersForget, c.forget);
    EXPECT_FALSE(s.problem);
  }
  // Avahi's refusal reads as a failure with its message: there is no settings pane to open.
  for (auto kind : {links::ReaderBrowser::Problem::Kind::failed, links::ReaderBrowser::Problem::Kind::denied}) {
    // Both kinds give the same sentence, with the problem's own message after the colon.
    const WirelessState s = wirelessState({false, false, false, false, links::ReaderBrowser::Problem{kind, "Access denied"}});
    EXPECT_EQ(s.problem, "vesk can’t look for readers on the network: Access denied");
  }

  EXPECT_FALSE(offersWirelessSync(std::nullopt));
  ReaderCapabilities caps;
  EXPECT_FALSE(offersWirelessSync(caps)) << "no extended capabilities";
  // 0x4F is 0100 1111 in binary, so bits around bit 5 are set but bit 5 itself is not. Adding 0x20
  // below gives 0x6F and turns the answer to true, which shows that no neighbouring bit is taken
  // for it.
  caps.features = ReaderCapabilities::Features{1, 0x4F, 128, 4096, 1, 1};
  EXPECT_FALSE(offersWirelessSync(caps));
  caps.features->flags |= 0x20;
  EXPECT_TRUE(offersWirelessSync(caps));
}

TEST(WirelessSetupTexts, ChoicesPasswordsAndSignal) {
  // One network of each security kind; the cases below pick them by name.
  const std::vector<WifiNetwork> networks = {
      {"Home", -50, WifiNetwork::Security::personal},
      {"Café", -60, WifiNetwork::Security::open},
      {"Office", -70, WifiNetwork::Security::unsupported},
  };
  // With nothing selected there is nothing to join, which is different from choosing to keep the
  // network.
  EXPECT_FALSE(canJoin(networks, std::nullopt, ""));
  EXPECT_TRUE(canJoin(networks, KeepCurrent{}, "")) << "keeping the network needs no password";
  EXPECT_EQ(defaultButtonText(KeepCurrent{}), "Pair");
  EXPECT_EQ(defaultButtonText(NetworkChoice(std::string("Home"))), "Join and Pair");
  EXPECT_TRUE(canJoin(networks, NetworkChoice(std::string("Café")), ""));
  // A choice can outlive the scan it came from. A name that is no longer in the list is refused,
  // even with a password of valid length.
  EXPECT_FALSE(canJoin(networks, NetworkChoice(std::string("Gone")), "password"));

  struct Password {
    QString text;
    bool ok;
  };
  // The rows stand on both sides of the limits, 8 and 63, which are themselves allowed. Length is
  // counted in UTF-8 bytes, not characters: three é make 6 bytes and fail.
  const Password passwords[] = {
      {QString(7, 'a'), false}, {QString(8, 'a'), true}, {QString(63, 'a'), true}, {QString(64, 'a'), false},
      {QString(4, QChar(0x00E9)), true},  // eight bytes of UTF-8 in four characters
      {QString(3, QChar(0x00E9)), false},
  };
  for (const Password& p : passwords)
    EXPECT_EQ(canJoin(networks, NetworkChoice(std::string("Home")), p.text), p.ok) << p.text.toStdString();
  EXPECT_TRUE(canJoin(networks, NetworkChoice(std::string("Office")), QString(8, 'a')))
      << "takes the password rule; the list keeps it from being chosen";

  struct Signal {
    int rssi, bars;
  };
  // Each pair sits on a threshold: -55, -67 and -78 are the weakest signals that still give 3, 2
  // and 1 bars, and one dBm less loses a bar.
  for (const Signal s : {Signal{-40, 3}, Signal{-55, 3}, Signal{-56, 2}, Signal{-67, 2}, Signal{-68, 1}, Signal{-78, 1},
                         Signal{-79, 0}, Signal{-100, 0}})
    EXPECT_EQ(signalBars(s.rssi), s.bars) << s.rssi;

  // What goes to the hub: no SSID for "keep", the network's own bytes, an open network's empty
  // password.
  auto keep = joinRequest(networks, KeepCurrent{}, "ignored");
  EXPECT_FALSE(keep.ssid);
  // A password typed for an open network is dropped, so text left in the field is not sent to the
  // hub.
  auto open = joinRequest(networks, NetworkChoice(std::string("Café")), "typed anyway");
  EXPECT_EQ(open.ssid, std::string("Café"));
  EXPECT_EQ(open.password, "");
  auto home = joinRequest(networks, NetworkChoice(std::string("Home")), "secret123");
  EXPECT_EQ(home.password, "secret123");

  // A network whose name is the old in-band "keep" marker is an ordinary network.
  const std::string marker("\0keep", 5);
  // The marker is built with its length of 5 because it starts with a zero byte; without the
  // length the string would end there and be empty.
  const std::vector<WifiNetwork> odd = {{marker, -50, WifiNetwork::Security::open}};
  const auto request = joinRequest(odd, NetworkChoice(marker), "");
  ASSERT_TRUE(request.ssid);
  EXPECT_EQ(*request.ssid, marker);
  EXPECT_EQ(defaultButtonText(NetworkChoice(marker)), "Join and Pair");
  // Bytes that aren't UTF-8 are still sent as they came.
  const std::string raw("\xff\xfe" "net", 5);
  // 0xff and 0xfe never occur in UTF-8. Passing the name through a QString would replace them, and
  // the reader would then be told a name that no network has.
  EXPECT_EQ(*joinRequest({{raw, -50, WifiNetwork::Security::open}}, NetworkChoice(raw), "").ssid, raw);

  EXPECT_EQ(keepRowText("Home"), "Keep “Home”");
  EXPECT_EQ(passwordLabel(networks[0]), "Password for “Home”");
  links::WirelessInfo info;
  EXPECT_FALSE(anotherComputerNote(info));
  // The note depends on who the reader is paired with: the default info above gives none.
  info.paired = links::WirelessInfo::Paired::another;
  // The tags come back unchanged in the sentence, so whatever displays it has to treat it as plain
  // text.
  info.computerName = "<b>Study</b>";
  EXPECT_EQ(anotherComputerNote(info),
            "This reader is paired with “<b>Study</b>”. Pairing with this computer replaces it, once you confirm on the "
            "reader.");
}

// Errors arrive as exception pointers, and the sentence follows the kind of error. A network error
// is split further by its join state.
TEST(WirelessSetupTexts, FailureSentences) {
  using E = shell::ReaderHubInterface::SetupError;
  EXPECT_EQ(failureText(std::make_exception_ptr(E(E::Kind::network, links::WifiJoinState::wrongPassword))),
            "The network refused the password.");
  EXPECT_EQ(failureText(std::make_exception_ptr(E(E::Kind::network, links::WifiJoinState::notFound))),
            "The reader couldn’t find that network. It joins 2.4 GHz networks only.");
  EXPECT_EQ(failureText(std::make_exception_ptr(E(E::Kind::network, links::WifiJoinState::failed))),
            "The reader couldn’t join that network.");
  EXPECT_EQ(failureText(std::make_exception_ptr(E(E::Kind::declined))), "Pairing was declined on the reader.");
  EXPECT_EQ(failureText(std::make_exception_ptr(E(E::Kind::timedOut))), "Pairing wasn’t confirmed on the reader in time.");
  // A refusal from the reader keeps its own description, without a prefix; scanFailureText is what
  // puts the context in front.
  EXPECT_EQ(failureText(std::make_exception_ptr(links::ProtocolFailure::refused(6, "The reader’s scan failed."))),
            "The reader’s scan failed.");
  EXPECT_EQ(scanFailureText("The reader’s scan failed."), "The reader couldn’t look for networks: The reader’s scan failed.");
}

// Recovery Steps changes the session only while it runs nothing.
TEST(ReaderInspectorTexts, RecoveryStepsPreparesAnIdleSessionOnly) {
  // A new session has no task, so here the missing record alone makes the answer false.
  firmware::InstallSession session;
  EXPECT_FALSE(prepareRestore(session, std::nullopt));
  EXPECT_EQ(session.mode(), firmware::InstallSession::Mode::install) << "no record: left unchanged";

  FirmwareBackupRecord record;
  record.readerId = "r1";
  record.sha256 = QString(64, 'a');
  EXPECT_TRUE(prepareRestore(session, record));
  EXPECT_EQ(session.mode(), firmware::InstallSession::Mode::restore);
  // Stops the test before the next line dereferences an empty source.
  ASSERT_TRUE(session.restoreFrom());
  EXPECT_EQ(session.restoreFrom()->readerId, "r1");
  EXPECT_TRUE(prepareRestore(session, record)) << "pressed again: the record is set again";

  // A session that is looking for a reader keeps its mode and its source.
  QTemporaryDir folder;
  auto model = std::make_shared<BusyModel>();
  // The temporary folder is declared before the model and the busy session, so it is removed after
  // both are gone; the database and the object store live in it.
  model->env = firmware::InstallModel::Environment{false, AppDatabase::open(folder.path()),
                                                  library::ObjectStore(folder.filePath("objects").toStdString()),
                                                  [] { return QDateTime::currentDateTimeUtc(); }};
  ManualClock clock;
  firmware::InstallSession::Options options;
  // The session's options hold only the clock's address, so the clock is declared first and
  // outlives the session.
  options.clock = &clock;
  firmware::InstallSession busy(options);
  busy.setModel(model);
  busy.lookForReader();
  // The checks below mean something only while a task is running, so the test ends here if none
  // started.
  ASSERT_TRUE(busy.hasTask());
  EXPECT_FALSE(prepareRestore(busy, record));
  EXPECT_EQ(busy.mode(), firmware::InstallSession::Mode::install);
  // The valid record was refused as a whole: neither the mode nor the source was taken from it.
  EXPECT_FALSE(busy.restoreFrom());
  busy.close();
  // The cap counts real time, 30 seconds, so a task that doesn't end can't hang the run.
  const QDeadlineTimer cap(30'000);
  while (busy.hasTask() && !cap.hasExpired()) {
    // Closing may leave the task waiting on the clock or on queued events. Each round therefore
    // moves the clock by 200 ms and then lets the event loop run.
    clock.advance(std::chrono::milliseconds(200));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

}  // namespace
}  // namespace vesk::readerviews
