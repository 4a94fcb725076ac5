// The finding manager's state and actions for its QML: the user's choices (category pane, second
// pane, search, sort, grouping, opened rows), the panes, bar and question derived from the run's
// snapshot, and the actions, all of which go through the application state. What follows the
// snapshot is worked out on a worker and applied on the main thread only when it is the latest
// request and the manager still exists; a result that arrives after the manager is gone is dropped.
#pragma once

#include "ManagerItemsModel.h"
#include "ManagerRules.h"

#include "state/AppStore.h"
#include "state/ModuleRun.h"
#include "state/ModuleSpec.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <stop_token>

namespace kestrova::app {

class FindingManagerPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString module READ module WRITE setModule NOTIFY moduleChanged)
    Q_PROPERTY(QString title READ title NOTIFY moduleChanged)
    // The action acts on the manager category, so its title follows the category.
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY categoryChanged)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString sortKey READ sortKey WRITE setSortKey NOTIFY sortChanged)
    Q_PROPERTY(bool ascending READ ascending WRITE setAscending NOTIFY sortChanged)
    Q_PROPERTY(QString grouping READ grouping WRITE setGrouping NOTIFY groupingChanged)
    Q_PROPERTY(QString appFilter READ appFilter NOTIFY choiceChanged)
    Q_PROPERTY(bool showsGroupingMenu READ showsGroupingMenu NOTIFY categoryChanged)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY bannerChanged)
    Q_PROPERTY(QStringList selectEntries READ selectEntries NOTIFY categoryChanged)
    Q_PROPERTY(QStringList sortEntries READ sortEntries NOTIFY sortEntriesChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY searchChanged)
    Q_PROPERTY(QVariantList categoryRows READ categoryRows NOTIFY categoryRowsChanged)
    Q_PROPERTY(QVariantList paneRows READ paneRows NOTIFY paneRowsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY digestChanged)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY digestChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY digestChanged)
    Q_PROPERTY(bool confirmDeletes READ confirmDeletes NOTIFY digestChanged)
    Q_PROPERTY(kestrova::app::ManagerItemsModel* items READ items CONSTANT)
    // A screenshot run: lists are drawn as still stacks of their first rows, controls as pictures.
    Q_PROPERTY(bool screenshot READ screenshot WRITE setScreenshot NOTIFY screenshotChanged)
    // A digest is being worked out; the lists show the previous one meanwhile.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit FindingManagerPresenter(QObject* parent = nullptr);
    ~FindingManagerPresenter() override;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QString module() const;
    void setModule(const QString& module);
    QString title() const;
    QString actionTitle() const;
    QString category() const;
    QString search() const { return query_.search; }
    void setSearch(const QString& search);
    QString sortKey() const;
    void setSortKey(const QString& key);
    bool ascending() const { return query_.ascending; }
    void setAscending(bool ascending);
    QString grouping() const;
    void setGrouping(const QString& grouping);
    QString appFilter() const;
    bool showsGroupingMenu() const;
    QVariantMap banner() const;
    QStringList selectEntries() const;
    QStringList sortEntries() const;
    QString emptyText() const;
    QVariantList categoryRows() const { return categoryRows_; }
    QVariantList paneRows() const { return paneRows_; }
    QString summary() const;
    bool actionEnabled() const { return digest_.ticked.count > 0; }
    QString confirmText() const;
    bool confirmDeletes() const { return digest_.confirmDeletes; }
    ManagerItemsModel* items() const { return items_; }
    bool busy() const { return busy_; }
    bool screenshot() const { return screenshot_; }
    void setScreenshot(bool screenshot);

    // Back: the module shows its results again.
    Q_INVOKABLE void back();
    // A click in the category pane; categories that are not live are ignored.
    Q_INVOKABLE void chooseCategory(const QString& category);
    // A click in the second pane: a group's id, a bucket's or a filter's name.
    Q_INVOKABLE void chooseEntry(const QString& key);
    // An entry of the "Select" menu, by its label.
    Q_INVOKABLE void select(const QString& entry);
    // An entry of the sort menu: a key's label, or the direction entry.
    Q_INVOKABLE void chooseSort(const QString& entry);
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void toggleExpanded(int row);
    Q_INVOKABLE void addToIgnoreList(int row);
    // {question, detail, forGood}: what to ask before the removal of the ticked findings
    // of the manager category; where the Trash has no room for them, the delete policy's question.
    Q_INVOKABLE QVariantMap confirmAsk() const;
    // The confirmed removal of the ticked findings of the manager category; `forGood` deletes what
    // the policy would move to the Trash.
    Q_INVOKABLE void confirm(bool forGood = false);
    // The properties sheet's lines ({label, value}) for a row's file.
    Q_INVOKABLE QVariantList fileInfo(const QString& path) const;
    // The preview's content: what FilePreview describes, with the kind "folder" and its first
    // names as the text for a folder.
    Q_INVOKABLE QVariantMap preview(const QString& path) const;
    Q_INVOKABLE void reveal(const QString& path) const;

signals:
    // The item list starts over from its top (a new search, sort or group); a reload keeps its place.
    void itemsRestarted();
    void storeChanged();
    void moduleChanged();
    void categoryChanged();
    void bannerChanged();
    void searchChanged();
    void sortChanged();
    void sortEntriesChanged();
    void groupingChanged();
    void choiceChanged();
    // The bar and the question; the two lists notify apart, and only when they change, so a view
    // over them is not rebuilt at every keystroke.
    void digestChanged();
    void categoryRowsChanged();
    void paneRowsChanged();
    void busyChanged();
    void screenshotChanged();

private:
    const ModuleSpec* spec() const { return ModuleSpec::spec(module_); }
    ModuleRun* run() const { return run_; }
    void attach();
    void categoryMoved();
    // Asks for a new digest once the current event has been handled.
    void refresh();
    bool definitionsFeed() const;
    void startDigest();
    void apply(SharedSnapshot snapshot, manager::Query query, manager::Digest digest);
    void setBusy(bool busy);
    FindingCategory managerCategory() const;

    QPointer<AppStore> store_;
    design::AppModule module_ = design::AppModule::cleanup;
    bool moduleSet_ = false;
    QPointer<ModuleRun> run_;
    QMetaObject::Connection snapshotLink_;
    QMetaObject::Connection categoryLink_;
    QMetaObject::Connection policyLink_;
    QMetaObject::Connection ignoreListLink_;
    manager::Query query_;
    // The choices of the list on screen: a digest for other choices starts the list from its top.
    std::optional<manager::Query> shownQuery_;
    // The snapshot and rows on screen, which a search typed on from there narrows.
    SharedSnapshot shownSnapshot_;
    std::shared_ptr<const std::vector<uint32_t>> shownRows_;
    manager::Digest digest_;
    QVariantList categoryRows_;
    QVariantList paneRows_;
    ManagerItemsModel* items_;
    bool scheduled_ = false;
    bool busy_ = false;
    bool screenshot_;
    uint64_t generation_ = 0;
    // The request the running digest works out; a queued start for it is not needed again.
    uint64_t startedGeneration_ = 0;
    std::shared_ptr<std::stop_source> working_;
};

} // namespace kestrova::app
