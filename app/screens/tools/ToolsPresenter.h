// My Tools: the fourteen shortcuts, the search over their names and descriptions, the favourites
// kept in the user defaults under "tools.favorites", and opening a tool on its module.
#pragma once

#include "design/AppModule.h"
#include "models/FindingCategory.h"
#include "state/AppStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kestrova::app {

class ToolsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QVariantList favorites READ favoritesValue NOTIFY listsChanged)
    Q_PROPERTY(QVariantList others READ othersValue NOTIFY listsChanged)
    Q_PROPERTY(QString othersTitle READ othersTitle NOTIFY listsChanged)
    // In a screenshot run the page draws no search field.
    Q_PROPERTY(bool searchShown READ searchShown CONSTANT)

public:
    struct Tool {
        const char* id;
        const char* symbol;
        const char* name;
        const char* description;
        design::AppModule module;
        std::optional<FindingCategory> category;
    };

    static std::span<const Tool> tools();
    // The ids in a stored value: split at ",", empty pieces dropped, compared exactly.
    static std::set<std::string> favoriteIds(const std::string& raw);
    // The stored value after toggling `id`: sorted ascending, joined by ",", unknown ids kept.
    static std::string toggled(const std::string& raw, const std::string& id);
    // Tools whose name or description holds `search` (case folded), in table order.
    static std::vector<const Tool*> visible(const QString& search);

    explicit ToolsPresenter(QObject* parent = nullptr);

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);
    QString search() const { return search_; }
    void setSearch(const QString& search);
    QVariantList favoritesValue() const;
    QVariantList othersValue() const;
    QString othersTitle() const;
    bool searchShown() const { return searchShown_; }

    Q_INVOKABLE void toggleFavorite(const QString& id);
    // Switches to the tool's module; points its manager at the tool's category and moves the run
    // on: results open the manager, an idle module starts scanning.
    Q_INVOKABLE void open(const QString& id);

signals:
    void storeChanged();
    void searchChanged();
    void listsChanged();

private:
    std::string favoritesRaw() const;
    QVariantList listOf(bool favorites) const;

    QPointer<AppStore> store_;
    QString search_;
    bool searchShown_ = true;
};

} // namespace kestrova::app
