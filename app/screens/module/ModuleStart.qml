import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The idle phase: the module's hero with its Scan button and, for Heapwise, the folder it scans.
Item {
    id: view

    property ModuleScreenPresenter presenter

    // The hero spans the card, so its glyph sits at the leading edge, centred top to bottom.
    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 16
        ModuleHero {
            id: hero
            objectName: "hero"
            width: parent.width
            module: view.presenter.module
            title: view.presenter.heroTitle
            body: view.presenter.heroBody
            lastScan: view.presenter.lastScan
            scanning: false
            scanAction: () => view.presenter.scan()
        }
        LocationPicker {
            objectName: "locationPicker"
            x: hero.textInset
            visible: view.presenter.needsLocation
            path: view.presenter.locationText
            folder: view.presenter.store ? view.presenter.store.clutterLocation : ""
            homeAction: () => view.presenter.useHomeLocation()
            chosenAction: folder => view.presenter.setLocation(folder)
        }
    }
}
