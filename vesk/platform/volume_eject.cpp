#include "vesk/platform/volume_eject.h"

#include "vesk/core/work_threads.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QMetaObject>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");

QVariant property(const QString& object, const QString& interface, const QString& name) {
  QDBusInterface properties(service, object, QStringLiteral("org.freedesktop.DBus.Properties"),
                            QDBusConnection::systemBus());
  const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
  return reply.isValid() ? reply.value().variant() : QVariant();
}

std::optional<QString> run(const QString& device) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return QStringLiteral("The system's disk service can't be reached.");
  QDBusInterface manager(service, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                         QStringLiteral("org.freedesktop.UDisks2.Manager"), bus);
  const QDBusReply<QList<QDBusObjectPath>> found =
      manager.call(QStringLiteral("ResolveDevice"), QVariantMap{{QStringLiteral("path"), device}}, QVariantMap());
  if (!found.isValid()) return found.error().message();
  if (found.value().isEmpty()) return QStringLiteral("The system doesn't know this card.");
  const QString block = found.value().front().path();

  QDBusInterface filesystem(service, block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), bus);
  const QDBusMessage unmounted = filesystem.call(QStringLiteral("Unmount"), QVariantMap());
  if (unmounted.type() == QDBusMessage::ErrorMessage) return unmounted.errorMessage();

  const QString drive =
      property(block, QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive")).value<QDBusObjectPath>().path();
  if (drive.isEmpty() || drive == QLatin1String("/")) return std::nullopt;
  const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
  QDBusInterface handle(service, drive, driveInterface, bus);
  QString method;
  if (property(drive, driveInterface, QStringLiteral("Ejectable")).toBool())
    method = QStringLiteral("Eject");
  else if (property(drive, driveInterface, QStringLiteral("CanPowerOff")).toBool())
    method = QStringLiteral("PowerOff");
  if (method.isEmpty()) return std::nullopt;  // unmounted: safe to take out
  const QDBusMessage ended = handle.call(method, QVariantMap());
  if (ended.type() == QDBusMessage::ErrorMessage) return ended.errorMessage();
  return std::nullopt;
}

}  // namespace

void unmountAndEject(const QString& device, std::function<void(std::optional<QString>)> done) {
  QObject* main = QCoreApplication::instance();
  (void)QtConcurrent::run(WorkThreads::runs(), [device, done = std::move(done), main] {
    const std::optional<QString> failure = run(device);
    if (done && main) QMetaObject::invokeMethod(main, [done, failure] { done(failure); }, Qt::QueuedConnection);
  });
}

}  // namespace vesk
