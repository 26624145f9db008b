#pragma once

#include <QString>

#include <functional>
#include <memory>

class QAction;
class QObject;

namespace vesk {

// What vesk asks of a software-update framework, and nothing more.
class UpdateController {
 public:
  virtual ~UpdateController() = default;
  virtual void checkForUpdates() = 0;
  virtual bool automaticChecks() const = 0;
  virtual void setAutomaticChecks(bool on) = 0;
};

// The build's update settings and the process's test mark, from which `Updates` decides once.
struct UpdateGate {
  QString feed;
  QString key;
  bool testHost = false;

  // Updates run only with an https feed (scheme exactly as written), a key, and not under tests.
  bool allowsUpdates() const;
  // The build's own settings (VESK_UPDATE_FEED, VESK_UPDATE_KEY) and VESK_TEST_HOST.
  static UpdateGate current();
};

// Owns the update controller for the life of the application. No framework is built in, so
// `controller()` is none unless a factory is given and the gate allows updates.
class Updates {
 public:
  using Factory = std::function<std::unique_ptr<UpdateController>(const UpdateGate&)>;

  explicit Updates(const UpdateGate& gate = UpdateGate::current(), const Factory& factory = {});

  UpdateController* controller() const { return controller_.get(); }
  void checkForUpdates() const;
  // Reads as off, and ignores writes, without a controller.
  bool automaticChecks() const;
  void setAutomaticChecks(bool on) const;

 private:
  std::unique_ptr<UpdateController> controller_;
};

// The menu command "Check for Updates…", disabled without a controller; the shell puts it after About.
struct UpdateCommands {
  Updates& updates;
  QAction* makeAction(QObject* parent) const;
};

}  // namespace vesk
