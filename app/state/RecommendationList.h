// The suggestions a screen shows (My Activity, the tray popover): the rules' current items for the
// application state, its monitor's reading and Trash size and the "menu.enabled" preference,
// worked out again whenever one of those changes; and an item's action run by its id.
#pragma once

#include "monitors/Recommendations.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestrova::app {

class RecommendationList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    // One map per item, in rule order: id, symbol, text, action (the button's title).
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    // With it, the Trash item asks (emptyTrashRequested) instead of emptying the Trash at once.
    Q_PROPERTY(bool confirmEmptyTrash MEMBER confirmEmptyTrash_ NOTIFY confirmEmptyTrashChanged)

public:
    explicit RecommendationList(QObject* parent = nullptr);

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QVariantList items() const;
    int count() const { return static_cast<int>(items_.size()); }
    const std::vector<Recommendation>& current() const { return items_; }

    // Runs the action of the item with this id; false when no item has it.
    Q_INVOKABLE bool run(const QString& id);
    // Works the list out again now.
    Q_INVOKABLE void refresh();

    // The section that shows a module the rules name (Heapwise for the clutter module).
    static design::AppModule section(Module module);

signals:
    void storeChanged();
    void itemsChanged();
    void confirmEmptyTrashChanged();
    void emptyTrashRequested();
    // An item's action opened a module (a host outside the main window brings the window forward).
    void moduleOpened();

private:
    Recommendations::Actions actions();

    QPointer<AppStore> store_;
    std::vector<Recommendation> items_;
    bool confirmEmptyTrash_ = false;
};

} // namespace kestrova::app
