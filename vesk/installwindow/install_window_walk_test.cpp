/*
 * Drives the install window with mouse clicks and key strokes through a whole install, from the
 * choice of a model to the first start. One test runs the model's session against a fake chip on a
 * pty, with a signed bundle, a manual clock and a hub that lends its port; the other runs on the
 * prototype's sample bundle and counts port openings to show that there are none. The back-up and
 * the write run as tasks, so the tests wait for the session to settle before they look at the
 * result.
 */
#include "vesk/installwindow/install_window.h"

#include "tests/support/esp_rom/fake_esp_rom.h"
#include "tests/support/esp_rom/lent_ports.h"
#include "tests/support/esp_rom/signed_bundle.h"
#include "tests/support/esp_rom/waiting_link.h"
#include "vesk/firmware/install_hub.h"
#include "vesk/shell/app_hooks.h"
#include "vesk/shell/app_model.h"
#include "vesk/shell/prototype_library.h"
#include "vesk/window/window_test_library.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocumentFragment>

#include <fstream>
#include <map>

namespace vesk::installwindow {
namespace {

using namespace std::string_literals;
using links::ReaderPort;
using Op = firmware::EspLoader::Op;
using Step = InstallSession::Step;

// The fake hub of the window's tests, which also lends its ports to an install.
class LendingHub final : public shell::test::FakeHub, public firmware::InstallHub, public vesk::testing::LentPorts {
 public:
  // Drops the connected readers too, so a reader counts as connected after the install only if
  // onResume puts it back.
  void pause() override {
    paused = true;
    connected.clear();
  }
  // The flag is cleared before the callback runs, so onResume already finds the hub running.
  void resume() override {
    paused = false;
    if (onResume) onResume();
  }
  std::vector<ReaderPort> serialPorts() const override { return ports; }
  std::optional<QString> connectedReader(const QString& serial) const override { return readerOn(serial); }
  // Qualified with FakeHub because the bare name would find this override and recurse without end.
  QSet<QString> connectionIds() const override { return FakeHub::connectionIds(); }
  QSet<QString> cardIds() const override { return FakeHub::cardIds(); }

  std::function<void()> onResume;
  bool paused = false;
};

// The install window over the model's own session, on a fake ESP32-S3 over a pty whose NVS
// names an X4 Pro, with a test-signed bundle and the fake hub lending its port.
class InstallWalk : public window::test::WindowLibrary {
 protected:
  // Builds from the bottom up: folders, stubs and bundle, flash contents and pty, then the
  // services. open() takes the services by move, so they must be complete by then, and the window
  // comes last because it works on the model's session.
  void SetUp() override {
    WindowLibrary::SetUp();
    // The saved copy goes to the download folder, here inside the scratch folder.
    qputenv("HOME", data_.filePath("home").toUtf8());
    downloads_ = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Guards the user's real download folder: if the new HOME has no effect on the location, the
    // test stops here before a copy is saved.
    ASSERT_TRUE(downloads_.startsWith(data_.path()));
    QDir().mkpath(downloads_);
    const std::filesystem::path base = data_.filePath("install").toStdString();
    std::filesystem::create_directories(base / "Firmware");
    for (const char* name : {"stub-esp32s3.json", "stub-esp32c3.json"}) std::ofstream(base / name) << rom_.stubJSON();
    bundle_ = testing::SignedBundle::write(base / "Firmware");
    // Erased flash reads as 0xFF, so these 20 KiB are blank apart from the text placed at 0x9040
    // below.
    std::fill(rom_.flash.begin() + 0x9000, rom_.flash.begin() + 0xE000, 0xFF);
    // The s suffix keeps the embedded zero bytes, so all 11 bytes reach the flash; a string made
    // from the plain literal would end after hw.
    const std::string text = "\x01hw\x00X4 Pro\x00"s;
    std::copy(text.begin(), text.end(), rom_.flash.begin() + 0x9000 + 64);
    rom_.inBootloader = false;
    // The same address comes back later in other forms: without colons in the back-up's name, in
    // lower case as the key in byMAC, and as its last three bytes on the final page.
    lending_->ports = {ReaderPort{rom_.startPty(), "C0:DB:12:34:56:78", 7, ReaderPort::product}};

    installClock_.setSleepsPassAtOnce(true);
    shell::AppModel::Services services;
    services.install.clock = &installClock_;
    // Counts each opening, and passes the fake chip's own lines along, since a pty has no modem
    // control lines to carry them.
    services.install.openPort = [this](const std::string& path) {
      ++opened_;
      return links::SerialLink::open(path, false, rom_.lines());
    };
    // Each loader gets its own link wrapper, kept in waiting_ so that it outlives this call; the
    // unique_ptr keeps its address steady when the vector grows. The folder is captured by value
    // because it is a local of SetUp().
    services.install.makeLoader = [this, base](links::SerialLink& link) {
      waiting_.push_back(std::make_unique<testing::WaitingLink>(link, installClock_, &rom_));
      return std::make_unique<firmware::EspLoader>(*waiting_.back(), base, installClock_);
    };
    services.install.firmwareFolder = base / "Firmware";
    services.install.publicKey = bundle_.publicKey;
    open(lending_, std::move(services));
    addReader("R1", "Reader One");
    ASSERT_TRUE(until([&] { return model_->readers().size() == 1; }));
    window_ = std::make_unique<InstallWindow>(
        model_->install(), [this] { ++dismissed_; }, [this] { return model_->firmwareBackups(); });
    window_->resize(860, 560);
    window_->show();
  }
  // The model may be null if setup stopped early. The task has to end before the window and the
  // chip go, because the service callbacks hold this fixture and work on its members.
  void TearDown() override {
    if (model_) {
      model_->install().close();
      until([&] { return !model_->install().hasTask(); });
    }
    window_.reset();
    rom_.stop();
    WindowLibrary::TearDown();
  }

  InstallSession& session() { return model_->install(); }
  // A step may read the whole 16 MiB flash back: minutes under the sanitizers on a busy machine.
  bool settled() {
    // A session that is waiting isn't settled even when no task runs, so both must be false.
    return until([&] { return !session().hasTask() && !session().waiting(); }, std::chrono::minutes(5));
  }

  QStringList pageTexts() const {
    QStringList out;
    // isVisibleTo() tells whether a label would show if the window did, which leaves out labels on
    // hidden pages.
    for (const QLabel* label : window_->findChildren<QLabel*>())
      if (label->isVisibleTo(window_.get()) && !label->text().isEmpty())
        out << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    return out;
  }
  bool pageHas(const QString& part) const {
    const QStringList texts = pageTexts();
    return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); });
  }
  // Checks title and state first, so a walk that has left its path fails at the step where it did.
  // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
  // on.
  void press(const QString& title) {
    QPushButton* primary = window_->primaryButton();
    ASSERT_EQ(primary->text(), title);
    ASSERT_TRUE(primary->isEnabled());
    QTest::mouseClick(primary, Qt::LeftButton);
  }
  bool wrote() {
    // One flashDeflBegin is enough to count as a write, as it is the command that starts a
    // compressed download to flash; reading the flash back doesn't send it.
    auto held = rom_.lock();
    return std::count(rom_.commands.begin(), rom_.commands.end(), Op::flashDeflBegin) > 0;
  }

  testing::FakeEspRom rom_;
  ManualClock installClock_;
  testing::SignedBundle bundle_;
  std::shared_ptr<LendingHub> lending_ = std::make_shared<LendingHub>();
  std::vector<std::unique_ptr<testing::WaitingLink>> waiting_;
  std::unique_ptr<InstallWindow> window_;
  QString downloads_;
  int opened_ = 0;
  int dismissed_ = 0;
};

TEST_F(InstallWalk, InstallBackUpCheckWriteAndFirstStart) {
  // The model's session reaches the hub through the model.
  QPushButton* card = nullptr;
  for (auto* b : window_->findChildren<QPushButton*>())
    if (b->accessibleName() == "Xteink X4 Pro") card = b;
  ASSERT_TRUE(card);
  QTest::mouseClick(card, Qt::LeftButton);
  EXPECT_EQ(session().chosenModel(), "x4pro");
  press("Continue");
  // Checked before settling: the hub must be paused as soon as the button is pressed.
  EXPECT_TRUE(lending_->paused);
  ASSERT_TRUE(settled());
  ASSERT_EQ(session().step(), Step::identify) << session().problem().value_or("").toStdString();
  EXPECT_TRUE(pageHas("This is an Xteink X4 Pro"));
  EXPECT_TRUE(pageHas("ESP32-S3 with 16 MB of flash, which matches the X4 Pro."));

  auto* toggle = window_->findChild<QCheckBox*>();
  ASSERT_TRUE(toggle);
  toggle->click();
  press("Back Up the Firmware");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(session().backup()) << session().problem().value_or("").toStdString();
  EXPECT_TRUE(pageHas("Firmware backed up"));
  EXPECT_TRUE(pageHas("Downloads \u25B8 vesk-firmware-backup-esp32s3-c0db12345678"));
  ASSERT_TRUE(session().savedCopy());
  EXPECT_TRUE(session().savedCopy()->startsWith(downloads_));
  EXPECT_EQ(model_->firmwareBackups().size(), 1u);

  press("Check the Saved File");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(session().verified());
  EXPECT_TRUE(pageHas("The saved file is complete and matches the reader."));

  // Cancel writes nothing.
  press("Write vesk\u2026");
  QPointer<QMessageBox> box = window_->confirmationBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "Write vesk 1.2.0 to this X4 Pro?");
  QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
  // Lets events queued by the click run, so the answer to the box has been handled before the
  // check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(wrote());

  // Brings the reader back when the hub resumes: one entry makes R1 connected, the other leads
  // from its address to R1.
  lending_->onResume = [&] {
    lending_->connected.insert("R1");
    lending_->byMAC["c0:db:12:34:56:78"] = "R1";
  };
  press("Write vesk\u2026");
  box = window_->confirmationBox();
  ASSERT_TRUE(box);
  QAbstractButton* write = nullptr;
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Write vesk") write = b;
  ASSERT_TRUE(write);
  QTest::mouseClick(write, Qt::LeftButton);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(wrote());
  // The application must lie at 0x10000 byte for byte; its own length sets how much flash is
  // compared.
  EXPECT_TRUE(std::equal(bundle_.app.begin(), bundle_.app.end(), rom_.flash.begin() + 0x10000));
  ASSERT_EQ(session().step(), Step::firstStart) << session().problem().value_or("").toStdString();
  EXPECT_TRUE(session().healthy());
  // onResume runs inside resume(), so the hub must have its port back before R1 can be connected
  // again.
  EXPECT_FALSE(lending_->paused);
  EXPECT_TRUE(pageHas("vesk is running on your X4 Pro"));
  EXPECT_TRUE(pageHas("(34:56:78)"));

  auto* name = window_->findChild<QLineEdit*>("readerName");
  ASSERT_TRUE(name);
  EXPECT_EQ(session().readerID(), "R1");
  EXPECT_EQ(name->text(), "Reader One");
  // Typing replaces the selected name, and the button's title has to follow the field.
  name->selectAll();
  QTest::keyClicks(name, "Kitchen");
  press("Open Kitchen");
  EXPECT_EQ(dismissed_, 1);
  EXPECT_EQ(model_->sidebar(), library::SidebarItem::ofReader("R1"));
  // The new name may reach the model after the click has returned, so it is waited for.
  ASSERT_TRUE(until([&] { return model_->reader("R1") && model_->reader("R1")->name == "Kitchen"; }));
  EXPECT_EQ(session().step(), Step::model);
  EXPECT_EQ(opened_ > 0, true);
}

// The prototype's sample bundle lets the walk run through every step on a simulated reader:
// no port is opened and nothing is written.
TEST(InstallWalkPrototype, EveryStepSimulated) {
  ManualClock clock;
  clock.setSleepsPassAtOnce(true);
  shell::PrototypeLibrary sample(library::Scenario::everyday, QDateTime::currentDateTimeUtc());
  shell::AppModelServices services;
  services.install.clock = &clock;
  int opened = 0;
  // Returns no link, so it serves only to count; the simulated reader must never ask for one.
  services.install.openPort = [&](const std::string&) -> std::unique_ptr<links::SerialLink> {
    ++opened;
    return nullptr;
  };
  // prototypeModel() returns a function that makes the model, hence the second call.
  const auto model = shell::prototypeModel(sample, services)();
  InstallSession& session = model->install();
  int dismissed = 0;
  InstallWindow window(session, [&] { ++dismissed; }, [&] { return model->firmwareBackups(); });
  window.show();
  // Handles events by hand, as there is no fixture here. The cap of 30 seconds runs on real time,
  // not on the manual clock, and turns a hung task into a failure.
  const auto settled = [&] {
    QDeadlineTimer cap(30'000);
    while (session.hasTask() && !cap.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !session.hasTask();
  };

  ASSERT_TRUE(session.image());
  // No model card is clicked in this walk, so the first page must come with its button enabled.
  ASSERT_TRUE(window.primaryButton()->isEnabled());
  QTest::mouseClick(window.primaryButton(), Qt::LeftButton);
  ASSERT_EQ(session.step(), Step::identify);
  window.findChild<QCheckBox*>()->click();
  EXPECT_EQ(window.primaryButton()->text(), "Back Up the Firmware");
  QTest::mouseClick(window.primaryButton(), Qt::LeftButton);
  ASSERT_TRUE(settled());
  ASSERT_TRUE(session.backup());
  EXPECT_EQ(window.primaryButton()->text(), "Check the Saved File");
  QTest::mouseClick(window.primaryButton(), Qt::LeftButton);
  EXPECT_TRUE(session.verified());
  QTest::mouseClick(window.primaryButton(), Qt::LeftButton);
  QPointer<QMessageBox> box = window.confirmationBox();
  ASSERT_TRUE(box);
  // If no button had this text, nothing would be written and the step checked below would not be
  // reached.
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Write vesk") QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_TRUE(settled());
  EXPECT_EQ(session.step(), Step::firstStart);
  EXPECT_TRUE(session.written());
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(model->firmwareBackups().empty()) << "nothing stored";
}

}  // namespace
}  // namespace vesk::installwindow
