// What the tray popover shows and does: texts from the monitor's latest reading, the health score,
// the definitions and helper status, the first recommendations, and its three quick actions
// (empty the Trash after a confirmation, free inactive memory through the helper, open settings).
// Measuring and emptying the Trash and the helper call run on workers; results come back here.
#pragma once

#include "platform/PlatformActions.h"
#include "screens/popover/PopoverFormat.h"
#include "state/AppStore.h"
#include "state/RecommendationList.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestrova::app {

class MenuPopoverPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrova::app::AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString healthScore READ healthScore NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    // [{ symbol, label, value, detail (null when none), progress (null when none), warning, extra }]
    // extra: "" | "storageBar" | "cpuHistory"
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    // [{ id, value, tone }] with tone a colour token's name; empty without a disk reading.
    Q_PROPERTY(QVariantList storageSegments READ storageSegments NOTIFY changed)
    Q_PROPERTY(QVariantList processes READ processes NOTIFY changed)
    // The first three of the layer's list: [{ id, symbol, text, action }].
    Q_PROPERTY(QVariantList recommendations READ recommendations NOTIFY changed)
    Q_PROPERTY(qint64 trashBytes READ trashBytes NOTIFY changed)
    Q_PROPERTY(QString emptyTrashTitle READ emptyTrashTitle NOTIFY changed)
    Q_PROPERTY(bool canEmptyTrash READ canEmptyTrash NOTIFY changed)
    Q_PROPERTY(bool confirmTrash READ confirmTrash WRITE setConfirmTrash NOTIFY changed)
    // While the monitor empties the Trash: that it does and how far (entries of how many).
    Q_PROPERTY(bool emptyingTrash READ emptyingTrash NOTIFY changed)
    Q_PROPERTY(double trashProgressValue READ trashProgressValue NOTIFY changed)
    Q_PROPERTY(double trashProgressTotal READ trashProgressTotal NOTIFY changed)
    // Under the buttons: how far the emptying is, then how it went; empty before the first.
    Q_PROPERTY(QString trashNote READ trashNote NOTIFY changed)
    Q_PROPERTY(bool trashNoteFailed READ trashNoteFailed NOTIFY changed)
    Q_PROPERTY(bool canFreeRam READ canFreeRam NOTIFY changed)
    Q_PROPERTY(QString freeRamHelp READ freeRamHelp NOTIFY changed)
    // The outcome of the last Free Up RAM request to complete; empty before the first.
    Q_PROPERTY(QString ramNote READ ramNote NOTIFY changed)

public:
    // Where the Trash is measured, and the clock; tests point them at a fixture.
    struct Environment {
        std::function<int64_t(std::stop_token)> measureTrash;
        std::function<Date()> now;
    };

    explicit MenuPopoverPresenter(QObject* parent = nullptr);
    MenuPopoverPresenter(Environment environment, QObject* parent = nullptr);
    ~MenuPopoverPresenter() override;

    AppStore* store() const { return store_; }
    void setStore(AppStore* store);

    QString healthScore() const { return healthScore_; }
    QString header() const { return header_; }
    QVariantList tiles() const { return tiles_; }
    QVariantList storageSegments() const { return segments_; }
    QVariantList processes() const { return processes_; }
    QVariantList recommendations() const { return recommendations_; }
    qint64 trashBytes() const { return trashBytes_; }
    QString emptyTrashTitle() const;
    // Not while the Trash is being emptied: that one deletes everything there is.
    bool canEmptyTrash() const { return trashBytes_ > 0 && !emptyingTrash(); }
    bool confirmTrash() const { return confirmTrash_; }
    // Asking is refused while the Trash is being emptied.
    void setConfirmTrash(bool on);
    bool emptyingTrash() const;
    double trashProgressValue() const;
    double trashProgressTotal() const;
    QString trashNote() const;
    bool trashNoteFailed() const { return emptied_ && emptied_->failed && !emptyingTrash(); }
    bool canFreeRam() const;
    QString freeRamHelp() const;
    QString ramNote() const { return platform_.ramNote(); }

    // The panel came into view: measure the Trash again.
    Q_INVOKABLE void shown();
    // The confirmation's destructive button: the monitor empties the Trash for good, then it is
    // measured again.
    Q_INVOKABLE void emptyTrash();
    // Asks the helper to free inactive memory; the outcome lands in ramNote.
    Q_INVOKABLE void freeRam();
    // Runs the action of the recommendation at `index` of `recommendations`.
    Q_INVOKABLE void runRecommendation(int index);

signals:
    void storeChanged();
    void changed();
    // The main window should come forward (a recommendation that opens a module sets the selection
    // right after); the host that shows the popover answers it.
    void openWindowRequested();
    // A Trash measurement or emptying came back (tests wait for it).
    void trashMeasured();

private:
    void refresh();
    void refreshRecommendations();
    void measure();

    Environment environment_;
    QPointer<AppStore> store_;
    QList<QMetaObject::Connection> connections_;

    QString healthScore_ = "unknown";
    QString header_;
    QVariantList tiles_;
    QVariantList segments_;
    QVariantList processes_;
    QVariantList recommendations_;
    // The suggestions, shared with My Activity; its Trash item asks for the confirmation here.
    RecommendationList recommendationList_;
    qint64 trashBytes_ = 0;
    bool confirmTrash_ = false;
    // How the last emptying seen here ended.
    std::optional<PopoverFormat::TrashOutcome> emptied_;
    // Free Up RAM goes through the layer's platform actions; their note is shown here.
    PlatformActions platform_;
    // Raised on every Trash measurement, so an older one coming back late is dropped.
    uint64_t measurement_ = 0;
};

} // namespace kestrova::app
