// One program per user session, as desktop programs on Linux are: the first start takes the
// program's name on the session bus, and a later one asks it to show its window and ends before it
// opens anything. A program started over another home (an end-to-end or screenshot run, a test) is
// not the same program and runs beside it; so does one that meets no bus in common (another login),
// which then waits for the database folder's lock. A program that is ending gives the name up at
// once (it no longer answers) and says on the bus that it is finishing its close, so a start
// meanwhile knows what it waits for.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kestrova::app {

class SingleInstance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_CLASSINFO("D-Bus Interface", "com.vellorquadin.quorvanel.Instance")

public:
    // Under the name, which is the desktop entry's id.
    static constexpr char objectPath[] = "/com/vellorquadin/quorvanel";
    // How long a later start waits for the first to answer. One that does not answer (hung, or
    // quitting) leaves the later start to run, and the database folder's lock to decide.
    static constexpr int answerWithinMs = 10000;

    // For main(), before the application state exists: true when a program over the same database
    // folder holds the name on this session bus and has shown its window, so this start ends.
    // Otherwise this process takes the name where it is free, and its window shows what later
    // starts ask for. Scripted runs neither ask nor take it: they keep homes of their own.
    static bool handedOver();
    // For the program's end, before anything else of it: a later start meanwhile no longer waits on
    // a program that cannot answer; it takes the name, and waits for this one to let the database
    // go, knowing it is this session's program finishing its close.
    static void leave();
    // Whether a program of this session over this process's database folder is finishing its close
    // (it has left and not yet ended). Any thread; a bus call.
    static bool closingHere();
    // The process's, for the window: the one handedOver() made, else one that serves no bus.
    static SingleInstance* create(QQmlEngine*, QJSEngine*);

    // The program over `databaseFolder`, on `bus`.
    SingleInstance(QDBusConnection bus, QString databaseFolder, QObject* parent = nullptr);
    // Takes the name on the bus for this process; false where another process holds it or there is
    // no bus.
    bool claim();
    // Gives the name up where this process holds it, and says until this process ends that the
    // program over its folder is finishing its close.
    void release();
    // Whether a program over `databaseFolder` said so on `bus`, and runs still.
    static bool closing(const QDBusConnection& bus, const QString& databaseFolder);
    // The name a closing program over `databaseFolder` holds: one of the program's, and one per
    // folder, so a start over another home does not take it for its own.
    static QString closingName(const QString& databaseFolder);
    // Asks the holder of the name to show its window (on Wayland with the start's activation token,
    // so the compositor gives it the focus); true when it did, being over the same folder.
    static bool handOver(const QDBusConnection& bus, const QString& databaseFolder,
                         const QString& activationToken);

public slots:
    // A later start's call over the bus.
    Q_SCRIPTABLE bool Show(const QString& databaseFolder, const QString& activationToken);

signals:
    // A later start of the program asks for the window.
    void showRequested();

private:
    QDBusConnection bus_;
    QString folder_;
};

} // namespace kestrova::app
