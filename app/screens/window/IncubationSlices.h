// Makes what the screens load asynchronously (their panes, sheets and rows) in slices of about a
// millisecond, one slice per turn of the main thread's loop. The window's own controller makes
// them in slices of a third of a frame and then draws what it made in the same turn, which holds
// a turn for longer than a frame when a screen opens; in small slices, input and drawing come in
// between.
#pragma once

#include <QQmlIncubationController>
#include <QTimer>

namespace kestrova::app {

class IncubationSlices : public QQmlIncubationController {
public:
    static constexpr int sliceMs = 1;

    IncubationSlices();
    // True while objects wait to be made and a turn of the loop will make some.
    bool working() const { return turn_.isActive(); }
    // Makes everything still waiting, at once. Called before the scene is torn down: an object
    // half made when its context goes fails with an error, and the run that ends there fails too.
    void finish();

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    QTimer turn_;
};

} // namespace kestrova::app
