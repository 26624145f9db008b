#pragma once

#include "vesk/core/clock.h"
#include "vesk/database/firmware_backup_record.h"
#include "vesk/firmware/allowlist.h"
#include "vesk/firmware/esp_loader.h"
#include "vesk/firmware/firmware_bundle.h"
#include "vesk/firmware/flash_backup.h"
#include "vesk/firmware/install_model.h"
#include "vesk/links/serial_link.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk::firmware {

// An observed property: a getter, a change signal, and a setter that signals only a change.
#define VESK_SESSION_PROPERTY(Type, name, setter, access) \
 public:                                                  \
  const Type& name() const { return name##_; }            \
  Q_SIGNAL void name##Changed();                          \
  access:                                                 \
  void setter(Type value) {                               \
    if (name##_ == value) return;                         \
    name##_ = std::move(value);                           \
    emit name##Changed();                                 \
  }                                                       \
                                                          \
 private:                                                 \
  Type name##_

// The one install-or-restore session: finds a reader in setup mode on USB, identifies
// it, backs its flash up, writes the carried firmware or a stored backup, and waits for
// the reader to come back. Lives on the main thread; the window reads its properties
// and calls its operations, and its long work runs as one stored task at a time.
class InstallSession : public QObject {
  Q_OBJECT

 public:
  enum class Mode { install = 0, restore = 1 };
  enum class Step { model = 0, setupMode, identify, backup, write, firstStart };
  static std::optional<Step> stepFrom(int raw);

  // Cancels a stored task at its next check.
  struct TaskToken {
    bool cancelled = false;
  };

  // What tests replace; the defaults serve the application.
  struct Options {
    Clock* clock = &Clock::system();
    std::function<std::unique_ptr<links::SerialLink>(const std::string& path)> openPort;
    std::function<std::unique_ptr<EspLoader>(links::SerialLink&)> makeLoader;
    std::filesystem::path firmwareFolder;  // default: "Firmware" in the data folder
    std::optional<Bytes> publicKey;        // default: the build's key
    std::function<std::filesystem::path()> downloads;
  };

  explicit InstallSession(QObject* parent = nullptr);
  explicit InstallSession(Options options, QObject* parent = nullptr);
  ~InstallSession() override;

  // The application model, assigned once right after it makes the session. Held weakly: a
  // flow that outlives the model finds none.
  void setModel(std::weak_ptr<InstallModel> model) { model_ = std::move(model); }

  VESK_SESSION_PROPERTY(Mode, mode, setMode, public) = Mode::install;
  VESK_SESSION_PROPERTY(Step, step, setStep, public) = Step::model;
  VESK_SESSION_PROPERTY(QString, chosenModel, setChosenModel, public) = QStringLiteral("x3");
  VESK_SESSION_PROPERTY(bool, waiting, setWaiting, private) = false;
  VESK_SESSION_PROPERTY(std::optional<Allowlist::Identity>, identity, setIdentity, private);
  VESK_SESSION_PROPERTY(std::optional<Allowlist::Verdict>, verdict, setVerdict, private);
  VESK_SESSION_PROPERTY(double, progress, setProgress, private) = 0;
  VESK_SESSION_PROPERTY(std::optional<FlashBackup>, backup, setBackup, private);
  VESK_SESSION_PROPERTY(std::optional<QString>, savedCopy, setSavedCopy, private);
  // Set only by a check of the saved file: the write's gate trusts it.
  VESK_SESSION_PROPERTY(bool, verified, setVerified, private) = false;
  VESK_SESSION_PROPERTY(bool, written, setWritten, private) = false;
  VESK_SESSION_PROPERTY(bool, healthy, setHealthy, private) = false;
  VESK_SESSION_PROPERTY(std::optional<QString>, readerID, setReaderID, private);
  VESK_SESSION_PROPERTY(QString, firmwareVersion, setFirmwareVersion, private);
  VESK_SESSION_PROPERTY(std::optional<QString>, problem, setProblem, private);
  VESK_SESSION_PROPERTY(std::optional<FirmwareBackupRecord>, restoreFrom, setRestoreFrom, public);
  VESK_SESSION_PROPERTY(QString, name, setName, public);
  VESK_SESSION_PROPERTY(bool, backUpFirst, setBackUpFirst, public) = false;

 public:
  std::optional<library::DeviceProfile> profile() const;
  std::optional<library::DeviceProfile> targetProfile() const;
  std::optional<FirmwareBundle::Image> image() const;
  bool isPrototype() const;

  void lookForReader();
  QCoro::Task<void> identify();
  void backUp();
  void checkSavedFile();
  void write();
  QCoro::Task<void> firstStart();
  // Waits for the reader's first start again, ending an earlier wait first.
  void waitAgain();
  void finish();
  void close();
  void reset();

  // Whether a stored task is still running (for tests and the window's spinners).
  bool hasTask() const { return running_ > 0; }

  // `prefix` + `inner` + `ending`, where `ending` starts with a full stop: the inner
  // text's own final full stop goes, and so does its "Nothing was written." when the
  // ending says it again.
  static QString joined(const QString& prefix, const QString& inner, const QString& ending);

 private:
  using Token = std::shared_ptr<TaskToken>;
  struct Environment;

  void start(Token token, std::function<QCoro::Task<void>(Token)> body);
  static QCoro::Task<void> run(QPointer<InstallSession> self, Token token,
                               std::function<QCoro::Task<void>(Token)> body);
  QCoro::Task<bool> pause(Clock::Duration d, Token token);
  QCoro::Task<void> search(Token token);
  QCoro::Task<void> simulate(Token token, std::function<void()> completion);
  QCoro::Task<void> backUpTask(Token token);
  QCoro::Task<void> checkTask(Token token);
  QCoro::Task<void> writeTask(Token token);
  QCoro::Task<void> firstStartIn(Token token);
  FirmwareBundle::Regions installRegions();
  void cancelTask();
  void retirePort();
  std::optional<InstallModel::Environment> environment() const;
  // The model's hub now; asked again after every wait, as the library may have closed.
  InstallHub* hub() const;
  std::optional<FirmwareBundle> bundle() const;

  Options options_;
  std::weak_ptr<InstallModel> model_;
  std::unique_ptr<links::SerialLink> link_;
  std::unique_ptr<EspLoader> loader_;
  // Ports given up while a task may still be inside one of their calls; released once
  // no task runs.
  std::vector<std::pair<std::unique_ptr<EspLoader>, std::unique_ptr<links::SerialLink>>> retired_;
  Token task_;
  int running_ = 0;
};

#undef VESK_SESSION_PROPERTY

}  // namespace vesk::firmware
