#include "platform/SingleInstance.h"

#include "database/AppDatabase.h"
#include "platform/DesktopIdentity.h"
#include "state/RunModes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QMetaClassInfo>
#include <QPointer>

namespace kestrova::app {
namespace {

QPointer<SingleInstance>& processInstance() {
    static QPointer<SingleInstance> instance;
    return instance;
}

// Two spellings of one folder (a link on the way, a trailing separator) are the same folder.
QString folderKey(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

QString interfaceName() {
    const auto& meta = SingleInstance::staticMetaObject;
    return QString::fromLatin1(meta.classInfo(meta.indexOfClassInfo("D-Bus Interface")).value());
}

} // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QString databaseFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), folder_(std::move(databaseFolder)) {}

bool SingleInstance::handedOver() {
    if (Headless::active())
        return false;
    const auto folder = QString::fromStdString(AppDatabase::folder().string());
    auto bus = QDBusConnection::sessionBus();
    auto* instance = new SingleInstance(bus, folder, QCoreApplication::instance());
    processInstance() = instance;
    if (!bus.isConnected() || instance->claim())
        return false;
    if (handOver(bus, folder, qEnvironmentVariable("XDG_ACTIVATION_TOKEN")))
        return true;
    // The holder is over another home, or quit meanwhile and left the name free.
    instance->claim();
    return false;
}

SingleInstance* SingleInstance::create(QQmlEngine*, QJSEngine*) {
    auto& instance = processInstance();
    if (!instance)
        instance = new SingleInstance(QDBusConnection(QString()), QString(), QCoreApplication::instance());
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

bool SingleInstance::claim() {
    if (!bus_.isConnected())
        return false;
    // The object before the name: a later start calls it as soon as the name is this process's.
    const auto path = QString::fromLatin1(objectPath);
    if (!bus_.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (bus_.interface()->registerService(
            QString::fromLatin1(desktopEntryId), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement) == QDBusConnectionInterface::ServiceRegistered)
        return true;
    bus_.unregisterObject(path);
    return false;
}

void SingleInstance::release() {
    if (!bus_.isConnected())
        return;
    // The closing name first: a start that finds the name free then finds this one.
    bus_.interface()->registerService(closingName(folder_), QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    bus_.interface()->unregisterService(QString::fromLatin1(desktopEntryId));
    bus_.unregisterObject(QString::fromLatin1(objectPath));
}

void SingleInstance::leave() {
    if (auto& instance = processInstance())
        instance->release();
}

QString SingleInstance::closingName(const QString& databaseFolder) {
    // A bus name's parts are letters, digits, "_" and "-", and none starts with a digit.
    const auto digest =
        QCryptographicHash::hash(folderKey(databaseFolder).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(desktopEntryId) + QStringLiteral(".Closing._") +
           QString::fromLatin1(digest.left(24));
}

bool SingleInstance::closing(const QDBusConnection& bus, const QString& databaseFolder) {
    if (!bus.isConnected())
        return false;
    // A message of its own rather than the bus's interface object, which belongs to the thread that
    // made the connection: a start asks from a worker.
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << closingName(databaseFolder);
    const auto reply = bus.call(call, QDBus::Block, answerWithinMs);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool SingleInstance::closingHere() {
    if (Headless::active())
        return false;
    return closing(QDBusConnection::sessionBus(), QString::fromStdString(AppDatabase::folder().string()));
}

bool SingleInstance::handOver(const QDBusConnection& bus, const QString& databaseFolder,
                              const QString& activationToken) {
    if (!bus.isConnected())
        return false;
    auto call =
        QDBusMessage::createMethodCall(QString::fromLatin1(desktopEntryId), QString::fromLatin1(objectPath),
                                       interfaceName(), QStringLiteral("Show"));
    call << databaseFolder << activationToken;
    const auto reply = bus.call(call, QDBus::Block, answerWithinMs);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool SingleInstance::Show(const QString& databaseFolder, const QString& activationToken) {
    if (folderKey(databaseFolder) != folderKey(folder_))
        return false;
    // Qt's Wayland window hands the token to the compositor with its next activation request.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    emit showRequested();
    return true;
}

} // namespace kestrova::app
