// The Ignore List: every ignore rule, default rules first, then by scope and value; with adding a
// path of the user's own, removing one rule the user added, and removing all of them at once.
// Default rules are never removed from here.
#pragma once

#include "models/DatabaseListModel.h"

#include <QtQml/qqmlregistration.h>

namespace kestrova::app {

class IgnoreRuleModel : public DatabaseListModel {
    Q_OBJECT
    QML_ELEMENT
    // Whether any rule is not a default one (what Reset would remove).
    Q_PROPERTY(bool hasUserRules READ hasUserRules NOTIFY loaded)

public:
    static constexpr const char* addedFromSettings = "settings";
    static constexpr const char* userScope = "system_junk";

    explicit IgnoreRuleModel(QObject* parent = nullptr);

    bool hasUserRules() const;

    // Adds a rule for the file or folder at `path` (a path or a file URL), resolved to its plain
    // absolute form; a rule that exists already is left as it is.
    Q_INVOKABLE void add(const QString& path);
    // Removes the rule with this id unless it is a default rule.
    Q_INVOKABLE void remove(const QString& id);
    // Removes every rule that is not a default one, whoever added it.
    Q_INVOKABLE void reset();

protected:
    Query query() const override;
};

} // namespace kestrova::app
