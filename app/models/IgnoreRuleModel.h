// The Ignore List: every ignore rule, default rules first, then by scope and value; with adding a
// path of the user's own, removing one rule the user added (by id or the row the user selected),
// and removing all of them at once. Default rules are never removed from here.
#pragma once

#include "models/DatabaseListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class IgnoreRuleModel : public DatabaseListModel {
    Q_OBJECT
    QML_ELEMENT
    // Whether any rule is not a default one (what Reset would remove).
    Q_PROPERTY(bool hasUserRules READ hasUserRules NOTIFY loaded)
    // The id of the row the user picked; it may outlive its row until the next change.
    Q_PROPERTY(QString selectedRule READ selectedRule WRITE setSelectedRule NOTIFY selectionChanged)
    Q_PROPERTY(bool removeEnabled READ removeEnabled NOTIFY selectionChanged)

public:
    static constexpr const char* addedFromSettings = "settings";
    static constexpr const char* userScope = "system_junk";

    explicit IgnoreRuleModel(QObject* parent = nullptr);

    bool hasUserRules() const;
    QString selectedRule() const { return selectedRule_; }
    void setSelectedRule(const QString& id);
    bool removeEnabled() const;

    // Adds a rule for the file or folder at `path` (a path or a file URL), resolved to its plain
    // absolute form; a rule that exists already is left as it is.
    Q_INVOKABLE void add(const QString& path);
    // Removes the rule with this id unless it is a default rule.
    Q_INVOKABLE void remove(const QString& id);
    // Removes every rule that is not a default one, whoever added it.
    Q_INVOKABLE void reset();
    // Removes the selected rule (never a default one) and clears the selection.
    Q_INVOKABLE void removeSelected();

signals:
    void selectionChanged();

protected:
    Query query() const override;
    // The rows shown are the rules as they are now: the questions before a run read them again.
    void rowsShown() override;

private:
    QString selectedRule_;
};

} // namespace kestrova::app
