#include "screens/window/IncubationSlices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubator>

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::app {
namespace {

// A screen of several thousand items made asynchronously: one turn of the loop makes only a slice
// of it, the turns that follow finish it, and then the controller rests until there is more.
TEST(IncubationSlicesTest, MakesAScreenOverManyTurnsAndThenRests) {
    IncubationSlices incubation;
    QQmlEngine engine;
    engine.setIncubationController(&incubation);
    // Declared one by one, so the making can stop between any two of them.
    QByteArray screen = "import QtQuick\nItem {\n";
    for (int item = 0; item < 4000; ++item)
        screen += "  Item { width: " + QByteArray::number(item) + " }\n";
    screen += "}\n";
    QQmlComponent component(&engine);
    component.setData(screen, QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QQmlIncubator incubator(QQmlIncubator::Asynchronous);
        component.create(incubator);
        EXPECT_TRUE(incubation.working());
        QCoreApplication::processEvents();
        EXPECT_TRUE(incubator.isLoading());

        QElapsedTimer waited;
        waited.start();
        while (incubator.isLoading() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents();
        ASSERT_TRUE(incubator.isReady());
        std::unique_ptr<QObject> made(incubator.object());
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(incubation.working());
    }
}

} // namespace
} // namespace kestrova::app
