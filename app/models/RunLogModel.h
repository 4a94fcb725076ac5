// The log sheet's rows: every log row of one removal run (the merged run's id), in the order they
// were written: path, action, bytes, ok, error, whether the helper did it, and when.
#pragma once

#include "models/DatabaseListModel.h"

#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class RunLogModel : public DatabaseListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString runId READ runId WRITE setRunId NOTIFY runIdChanged)

public:
    explicit RunLogModel(QObject* parent = nullptr);

    QString runId() const { return runId_; }
    void setRunId(const QString& runId);

signals:
    void runIdChanged();

protected:
    Query query() const override;

private:
    QString runId_;
};

} // namespace kestrova::app
