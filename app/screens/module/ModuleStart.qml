import QtQuick
import Kestrova.Screens
import Kestrova.Design

// The idle phase: the module's hero with its Scan button and, for Heapwise, the folder it scans.
Item {
    id: view

    property ModuleScreenPresenter presenter

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width, 760)
        spacing: 16
        ModuleHero {
            width: parent.width
            module: view.presenter.module
            title: view.presenter.heroTitle
            body: view.presenter.heroBody
            lastScan: view.presenter.lastScan
            scanning: false
            scanAction: () => view.presenter.scan()
        }
        LocationPicker {
            visible: view.presenter.needsLocation
            path: view.presenter.locationText
            homeAction: () => view.presenter.useHomeLocation()
            chosenAction: folder => view.presenter.setLocation(folder)
        }
    }
}
