import QtQuick
import Kestrova.State
import Kestrova.Design
import Kestrova.Screens

// The disk-map screen: a start card to pick a folder, a card that follows the scan, and the map
// of the scanned tree. Which face shows follows the disk-map run's phase; every text, count and
// state comes from the controller, this file only places and draws.
Item {
    id: screen

    property AppStore store
    readonly property alias controller: controller

    OrbiscopeController {
        id: controller
        store: screen.store
    }

    Loader {
        objectName: "startFace"
        anchors.fill: parent
        active: controller.face === "start"
        sourceComponent: OrbiscopeStartFace {
            controller: screen.controller
        }
    }
    Loader {
        objectName: "scanningFace"
        anchors.fill: parent
        active: controller.face === "scanning"
        sourceComponent: OrbiscopeScanningFace {
            controller: screen.controller
        }
    }
    Loader {
        objectName: "mapFace"
        anchors.fill: parent
        active: controller.face === "map"
        sourceComponent: OrbiscopeMapView {
            controller: screen.controller
        }
    }

    OrbiscopeQuickLook {
        controller: screen.controller
    }
}
