// The rows of the log sheet: every item of one removal run, read from the database on a worker
// each time the sheet opens, with the texts of its four columns. A read that fails says so.
#pragma once

#include "models/CleanupLog.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrova::app {

struct LogRowText {
    std::string result; // "✓ trashed", "✕ failed"
    std::string path;
    std::string size;
    std::string note;
    bool operator==(const LogRowText&) const = default;
};

class LogSheetPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString runId READ runId WRITE setRunId NOTIFY runIdChanged)
    // [{ id, result, path, size, note, ok }]
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY rowsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY rowsChanged)

public:
    static constexpr const char* readFailedLead = "Couldn't read the log: ";

    explicit LogSheetPresenter(QObject* parent = nullptr);
    ~LogSheetPresenter() override;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QString runId() const { return runId_; }
    void setRunId(const QString& runId);
    QVariantList rows() const { return rows_; }
    bool loading() const { return loading_; }
    QString errorText() const { return error_; }

    // Reads the run's rows again; a load still under way is superseded.
    Q_INVOKABLE void load();

    static LogRowText rowText(const CleanupLog& row, std::string_view home);

signals:
    void storeChanged();
    void runIdChanged();
    void rowsChanged();

private:
    QPointer<AppStore> store_;
    QString runId_;
    QVariantList rows_;
    bool loading_ = false;
    QString error_;
    int64_t generation_ = 0;
};

} // namespace kestrova::app
