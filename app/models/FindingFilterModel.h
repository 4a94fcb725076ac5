// The findings of a module's results as a screen lists them: a list model a screen makes itself
// (`FindingFilterModel { run: store.moduleRun("cleanup"); categories: ["system_junk"] }`), filtered
// by category or a set of categories, group, size or age bucket, application filter and search
// text, and sorted; with sums over what it lists. Each change of the results or of a filter is
// worked out on a worker over the shared snapshot, so 100,000 findings never hold a frame; only
// the newest pass is shown, and a reload of the same results keeps the rows a view shows in place.
#pragma once

#include "models/FindingFilter.h"
#include "models/FindingListModel.h"
#include "state/ModuleRun.h"

#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <stop_token>

namespace kestrova::app {

class FindingFilterModel : public FindingListModel {
    Q_OBJECT
    QML_ELEMENT
    // The run whose results are listed; its every new snapshot is listed again.
    Q_PROPERTY(kestrova::app::ModuleRun* run READ run WRITE setRun NOTIFY runChanged)
    // One category's stored name; empty for no restriction. Setting it sets `categories`.
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY filterChanged)
    // The categories listed; empty for every category.
    Q_PROPERTY(QStringList categories READ categories WRITE setCategories NOTIFY filterChanged)
    Q_PROPERTY(QString groupId READ groupId WRITE setGroupId NOTIFY filterChanged)
    // "kind" (the stored groups), "size" or "accessed" (computed buckets).
    Q_PROPERTY(QString grouping READ grouping WRITE setGrouping NOTIFY filterChanged)
    // Under "size" or "accessed": the bucket listed, empty for all of them.
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY filterChanged)
    // An application filter name ("All Applications", "Unused", "Selected", "Vendor: …", "Store: …");
    // empty for none. A filter lists application findings only.
    Q_PROPERTY(QString appFilter READ appFilter WRITE setAppFilter NOTIFY filterChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
    // "size", "name", "date", "lastOpened"; empty keeps the snapshot's order (largest first).
    Q_PROPERTY(QString sortKey READ sortKey WRITE setSortKey NOTIFY filterChanged)
    Q_PROPERTY(bool ascending READ ascending WRITE setAscending NOTIFY filterChanged)
    // A pass is under way; the rows and sums shown are those of the one before.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(qint64 unusedApps READ unusedApps NOTIFY aggregatesChanged)
    Q_PROPERTY(qint64 malwareCount READ malwareCount NOTIFY aggregatesChanged)
    // The application filter names of the listed run's results.
    Q_PROPERTY(QStringList appFilterNames READ appFilterNames NOTIFY aggregatesChanged)

public:
    explicit FindingFilterModel(QObject* parent = nullptr);
    ~FindingFilterModel() override;

    ModuleRun* run() const { return run_; }
    void setRun(ModuleRun* run);
    // Lists `snapshot` without a run (tests, benchmarks).
    void setSource(SharedSnapshot snapshot);

    QString category() const;
    void setCategory(const QString& category);
    QStringList categories() const;
    void setCategories(const QStringList& categories);
    QString groupId() const;
    void setGroupId(const QString& groupId);
    QString grouping() const;
    void setGrouping(const QString& grouping);
    QString bucket() const { return QString::fromStdString(filter_.bucket); }
    void setBucket(const QString& bucket);
    QString appFilter() const { return QString::fromStdString(filter_.appFilter); }
    void setAppFilter(const QString& filter);
    QString search() const { return filter_.search; }
    void setSearch(const QString& search);
    QString sortKey() const;
    void setSortKey(const QString& key);
    bool ascending() const { return filter_.ascending; }
    void setAscending(bool ascending);

    const FindingFilter& filter() const { return filter_; }
    bool busy() const { return busy_; }
    qint64 unusedApps() const { return shownResult_.unusedApps; }
    qint64 malwareCount() const { return shownResult_.malware; }
    QStringList appFilterNames() const { return appFilterNames_; }

    // The finding id of a listed row; empty past the end.
    Q_INVOKABLE QString idAt(int row) const;
    // Lists again now (a screen's pull to refresh; the results follow the run by themselves).
    Q_INVOKABLE void refresh() { schedule(); }

signals:
    void runChanged();
    void filterChanged();
    void busyChanged();
    void aggregatesChanged();

protected:
    std::vector<uint32_t> selectRows(const SessionSnapshot& snapshot) const override;

private:
    void changeFilter(FindingFilter next);
    void schedule();
    void show(SharedSnapshot snapshot, const FindingFilter& filter, FindingFilter::Result result,
              std::vector<std::string> appNames);
    void setBusy(bool busy);

    QPointer<ModuleRun> run_;
    SharedSnapshot source_;
    FindingFilter filter_;
    // What is shown: the filter it was made with, so a pass with the same one updates in place.
    std::optional<FindingFilter> shownFilter_;
    FindingFilter::Result shownResult_;
    QStringList appFilterNames_;
    uint64_t generation_ = 0;
    std::shared_ptr<std::stop_source> pass_;
    bool busy_ = false;
};

} // namespace kestrova::app
