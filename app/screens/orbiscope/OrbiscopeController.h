// What the disk-map screen shows and does, derived from the application state's disk-map level:
// the face for the run's phase, navigation between levels (open, up, back and forward), the ticked
// items and their size, the storage bar's figures, the confirmation text and the move to the
// Trash, which runs on a worker and reports every item it did not move. The QML only draws.
#pragma once

#include "OrbiscopeRowModel.h"
#include "platform/VolumeCapacity.h"

#include "diskmap/OrbiscopeRemoval.h"
#include "models/SpaceNode.h"
#include "state/AppStore.h"
#include "state/MainTask.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

namespace kestrova::app {

class ModuleRun;

class OrbiscopeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    // "start", "scanning" or "map".
    Q_PROPERTY(QString face READ face NOTIFY faceChanged)
    // "Last attempt failed: " and why, where the last scan failed; null otherwise.
    Q_PROPERTY(QVariant lastScan READ lastScan NOTIFY faceChanged)
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY progressChanged)
    Q_PROPERTY(QString locationText READ locationText NOTIFY locationChanged)
    // The node under the pointer, in the map or the list; null when none.
    Q_PROPERTY(QVariant hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY levelChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY forwardChanged)
    // The breadcrumb: maps with id, title and current (the level on screen).
    Q_PROPERTY(QVariantList trail READ trail NOTIFY levelChanged)
    Q_PROPERTY(QString levelTitle READ levelTitle NOTIFY levelChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY levelChanged)
    // The list's rows (the largest children): nodeId, name, path, isDir, isProtected, sizeText and
    // checkState ("on", "off" or "locked": protected or denied).
    Q_PROPERTY(kestrova::app::OrbiscopeRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(QString moreText READ moreText NOTIFY levelChanged)
    // The bubble map's input: the largest children of positive size, as many as it draws.
    Q_PROPERTY(QVariantList bubbles READ bubbles NOTIFY rowsChanged)
    // The ticked items of the level on screen: what the bar, the confirmation and the removal use.
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY selectionChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY selectionChanged)
    Q_PROPERTY(double storageUsed READ storageUsed NOTIFY storageChanged)
    Q_PROPERTY(double storageSelected READ storageSelected NOTIFY selectionChanged)
    Q_PROPERTY(double storagePurgeable READ storagePurgeable NOTIFY storageChanged)
    Q_PROPERTY(double storageTotal READ storageTotal NOTIFY storageChanged)
    Q_PROPERTY(bool removing READ removing NOTIFY removingChanged)
    // The last removal's report, shown on the start face until the next scan; empty lead for none.
    Q_PROPERTY(QString removalLead READ removalLead NOTIFY removalChanged)
    Q_PROPERTY(QString removalBody READ removalBody NOTIFY removalChanged)
    Q_PROPERTY(QString removalTone READ removalTone NOTIFY removalChanged)
    // Maps with name, path and reason: one per item that was not moved, then one per moved item
    // the ignore list kept something inside of.
    Q_PROPERTY(QVariantList removalProblems READ removalProblems NOTIFY removalChanged)
    // The file shown in the preview; empty while none is.
    Q_PROPERTY(QString quickLookPath READ quickLookPath WRITE setQuickLookPath NOTIFY quickLookPathChanged)
    // What the preview shows of it (see FilePreview).
    Q_PROPERTY(QVariantMap quickLookInfo READ quickLookInfo NOTIFY quickLookPathChanged)

public:
    static constexpr int listRows = 14;
    static constexpr int mapBubbles = 40;
    static constexpr int problemLines = 5;

    using LoadLevel = std::function<void(std::optional<int64_t> parentId)>;
    using Reveal = std::function<void(const QString& path)>;

    explicit OrbiscopeController(QObject* parent = nullptr);
    ~OrbiscopeController() override;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    // Stand-ins for tests: how a level is asked for (the store's loadSpace by default), how the
    // volume is read and where revealing goes.
    void setLoadLevel(LoadLevel load) { loadLevel_ = std::move(load); }
    void setStatFs(VolumeCapacity::StatFs statFs);
    void setReveal(Reveal reveal) { reveal_ = std::move(reveal); }

    QString face() const;
    QVariant lastScan() const;
    QString progressLine() const;
    QString locationText() const;
    QVariant hovered() const;
    void setHovered(const QVariant& id);
    bool canGoUp() const;
    bool canGoForward() const { return !forward_.empty(); }
    QVariantList trail() const;
    QString levelTitle() const;
    int itemCount() const;
    OrbiscopeRowModel* rows() const { return rows_; }
    QString moreText() const;
    QVariantList bubbles() const;
    int selectedCount() const;
    qint64 selectedBytes() const;
    QString confirmTitle() const;
    double storageUsed() const { return double(capacity_.used) / 1e9; }
    double storageSelected() const { return double(selectedBytes()) / 1e9; }
    double storagePurgeable() const { return double(capacity_.purgeable) / 1e9; }
    double storageTotal() const { return double(std::max<int64_t>(capacity_.total, 1)) / 1e9; }
    bool removing() const { return removing_; }
    QString removalLead() const { return removalLead_; }
    QString removalBody() const { return removalBody_; }
    QString removalTone() const { return removalTone_; }
    QVariantList removalProblems() const { return removalProblems_; }
    QString quickLookPath() const { return quickLookPath_; }
    void setQuickLookPath(const QString& path);
    QVariantMap quickLookInfo() const { return quickLookInfo_; }

    // The ids every navigation step leaves alone; the removal empties them, Select All replaces them.
    const std::set<int64_t>& selectedIds() const { return selected_; }
    const std::vector<int64_t>& forwardStack() const { return forward_; }
    const VolumeCapacity& capacity() const { return capacity_; }

    // Empties the forward stack and shows the level of `id` (null for the root level).
    Q_INVOKABLE void open(const QVariant& id);
    Q_INVOKABLE void up();
    Q_INVOKABLE void goForward();
    // Ticks or unticks one child of the level on screen; a protected or denied one stays unticked.
    Q_INVOKABLE void toggle(qint64 id);
    // Every child of the level that can be ticked, and nothing else.
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE bool isLocked(qint64 id) const;
    // {question, detail, action, forGood}: what to ask before the ticked items go; where the Trash
    // has no room for them, whether to delete them for good instead.
    Q_INVOKABLE QVariantMap removalAsk() const;
    // `forGood`: deleted rather than moved to the Trash.
    Q_INVOKABLE void removeSelected(bool forGood = false);
    Q_INVOKABLE void scan();
    Q_INVOKABLE void stopScan();
    Q_INVOKABLE void setLocation(const QUrl& folder);
    Q_INVOKABLE void useHome();
    Q_INVOKABLE void quickLook(qint64 id);
    Q_INVOKABLE void reveal(qint64 id);
    Q_INVOKABLE QString formatBytes(qint64 bytes) const;

    // Whether a child can be ticked: not protected by the scan, not denied by the safety rules.
    static bool lockedNode(const SpaceNode& node);
    // A path with the user's home folder written as "~".
    static QString homeRelative(const QString& path);

signals:
    void storeChanged();
    void faceChanged();
    void progressChanged();
    void locationChanged();
    void hoveredChanged();
    void levelChanged();
    void forwardChanged();
    void rowsChanged();
    void selectionChanged();
    void storageChanged();
    void removingChanged();
    void removalChanged();
    void quickLookPathChanged();
    // The move to the Trash has ended and the run was started over.
    void removalFinished();

private:
    static Task removalTask(QPointer<OrbiscopeController> self, std::vector<OrbiscopeRemoval::Item> items,
                            std::shared_future<OrbiscopeRemoval::Identities> shown,
                            std::optional<Date> scanEnded, bool forGood);

    ModuleRun* run() const;
    void watchRun();
    void levelArrived();
    void selectionMoved();
    void readCapacity();
    void load(std::optional<int64_t> id);
    const SpaceNode* child(int64_t id) const;
    QVariantMap rowOf(const SpaceNode& node) const;
    QString checkStateOf(const SpaceNode& node) const;
    void report(const OrbiscopeRemoval::Outcome& outcome, bool forGood);

    QPointer<AppStore> store_;
    OrbiscopeRowModel* rows_;
    QPointer<ModuleRun> run_;
    std::vector<QMetaObject::Connection> runConnections_;
    LoadLevel loadLevel_;
    Reveal reveal_;
    VolumeCapacity::StatFs statFs_;
    VolumeCapacity capacity_;
    std::optional<int64_t> hovered_;
    std::set<int64_t> selected_;
    std::vector<int64_t> forward_;
    bool removing_ = false;
    QString removalLead_;
    QString removalBody_;
    QString removalTone_;
    QVariantList removalProblems_;
    QString quickLookPath_;
    QVariantMap quickLookInfo_;
    // What stood at each child's path when the level arrived, read on a worker.
    std::shared_future<OrbiscopeRemoval::Identities> shown_;
    // The children that cannot be ticked, worked out on the same worker: the safety rules' test
    // of 10,000 paths would hold up the main thread for a frame or more.
    std::shared_future<std::unordered_set<int64_t>> lockedIds_;
};

} // namespace kestrova::app
