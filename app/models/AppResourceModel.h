// An application's own files and folders for its details: the resources the applications scan
// stored under its bundle identifier, largest first (equal sizes in the order they were read).
#pragma once

#include "models/DatabaseListModel.h"

#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class AppResourceModel : public DatabaseListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString bundleId READ bundleId WRITE setBundleId NOTIFY bundleIdChanged)

public:
    explicit AppResourceModel(QObject* parent = nullptr);

    QString bundleId() const { return bundleId_; }
    void setBundleId(const QString& bundleId);

signals:
    void bundleIdChanged();

protected:
    Query query() const override;

private:
    QString bundleId_;
};

} // namespace kestrova::app
