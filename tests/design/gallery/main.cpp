// Renders every design component in every state, in the light and the dark appearance, to one PNG
// per page: design_gallery OUTPUT_FOLDER [PAGE...]. A test fixture for looking at the components,
// run under xvfb-run with the xcb platform so shadows and glows are drawn (render.sh).
#include "design/Appearance.h"

#include <QDir>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

namespace {

// Repeater delegates are not QObject children of their view, so walk the item tree instead.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: design_gallery OUTPUT_FOLDER [PAGE...]\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(output.path());
    QStringList pages{"surfaces", "controls", "sidebar", "bubbles", "tiles",
                      "progress", "cards",    "monitor", "manager"};
    if (argc > 2) {
        pages.clear();
        for (int i = 2; i < argc; ++i)
            pages << QString::fromLocal8Bit(argv[i]);
    }

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;

    auto* appearance = kestrova::design::Appearance::instance();
    for (const bool dark : {false, true}) {
        appearance->setDark(dark);
        for (const QString& page : pages) {
            window->setProperty("page", page);
            QTest::qWait(400);
            // A page may name one item to hover, so a hover look is in the picture too.
            QList<QQuickItem*> loaders;
            collect(window->contentItem(), QStringLiteral("pageLoader"), loaders);
            auto* pageItem =
                loaders.isEmpty() ? nullptr : loaders.first()->property("item").value<QObject*>();
            QString hoverName = pageItem ? pageItem->property("hoverName").toString() : QString();
            if (hoverName.isEmpty())
                hoverName = QStringLiteral("hoverTarget");
            QList<QQuickItem*> targets;
            collect(window->contentItem(), hoverName, targets);
            if (auto* target = targets.isEmpty() ? nullptr : targets.last()) {
                const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
                // Under xcb the X pointer itself has to move for the hover to reach the items.
                QCursor::setPos(window->mapToGlobal(centre.toPoint()));
                QTest::qWait(300);
            } else {
                QCursor::setPos(window->mapToGlobal(QPoint(window->width() - 2, window->height() - 2)));
                QTest::qWait(100);
            }
            const QString file = output.filePath(page + (dark ? "-dark.png" : "-light.png"));
            if (!window->grabWindow().save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                return 1;
            }
            std::printf("%s\n", qPrintable(file));
        }
    }
    return 0;
}
