// What the screens ask of the system beside the application state's own operations: a volume's
// capacity, moving ticked disk-map items to the Trash, and Free Up RAM through the helper. The
// work runs on a worker and its outcome comes back as a signal.
#pragma once

#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrova::app {

class PlatformActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    // The outcome of the last Free Up RAM: "Released", the helper's message or the error's text;
    // empty before the first one ends.
    Q_PROPERTY(QString ramNote READ ramNote NOTIFY ramNoteChanged)
    Q_PROPERTY(bool trashingNodes READ trashingNodes NOTIFY trashingNodesChanged)

public:
    static constexpr const char* releasedText = "Released";

    explicit PlatformActions(QObject* parent = nullptr);

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QString ramNote() const { return ramNote_; }
    bool trashingNodes() const { return trashingNodes_; }

    // {used, purgeable, total} in bytes of the volume holding `path` (a path or a file URL); all 0
    // when it cannot be read.
    Q_INVOKABLE QVariantMap volumeCapacity(const QString& path) const;
    // Moves the disk-map items of the level shown whose ids are listed to the Trash (never
    // deleting), skipping protected items, paths the safety rules deny and items that changed
    // since the scan; then starts the disk map over so the next scan shows the new sizes.
    // `nodesTrashed` tells how it went.
    Q_INVOKABLE void moveNodesToTrash(const QVariantList& nodeIds);
    // Asks the helper to release inactive memory; the outcome goes to `ramNote`.
    Q_INVOKABLE void freeUpRam();

signals:
    void storeChanged();
    void ramNoteChanged();
    void trashingNodesChanged();
    void nodesTrashed(int moved, int skipped, int failed);

private:
    void finishTrashing(int moved, int skipped, int failed);
    void setRamNote(const QString& note);

    QPointer<AppStore> store_;
    QString ramNote_;
    bool trashingNodes_ = false;
};

} // namespace kestrova::app
