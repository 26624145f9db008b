#include "vesk/platform/updates.h"

#include <QAction>
#include <QObject>

namespace vesk {

bool UpdateGate::allowsUpdates() const {
  return feed.startsWith(QStringLiteral("https://"), Qt::CaseSensitive) && !key.isEmpty() && !testHost;
}

UpdateGate UpdateGate::current() {
  return {QStringLiteral(VESK_UPDATE_FEED), QStringLiteral(VESK_UPDATE_KEY), qEnvironmentVariableIsSet("VESK_TEST_HOST")};
}

Updates::Updates(const UpdateGate& gate, const Factory& factory) {
  if (factory && gate.allowsUpdates()) controller_ = factory(gate);
}

void Updates::checkForUpdates() const {
  if (controller_) controller_->checkForUpdates();
}

bool Updates::automaticChecks() const { return controller_ && controller_->automaticChecks(); }

void Updates::setAutomaticChecks(bool on) const {
  if (controller_) controller_->setAutomaticChecks(on);
}

QAction* UpdateCommands::makeAction(QObject* parent) const {
  auto* action = new QAction(QObject::tr("Check for Updates…"), parent);
  action->setEnabled(updates.controller() != nullptr);
  action->setMenuRole(QAction::ApplicationSpecificRole);
  Updates* target = &updates;
  QObject::connect(action, &QAction::triggered, action, [target] { target->checkForUpdates(); });
  return action;
}

}  // namespace vesk
