import QtQuick
import Kestrova.Design
import Kestrova.Screens

// The start face: what the map is for, the folder it will map and the Scan button; after a move
// to the Trash, what moved and what stayed.
Item {
    id: face

    property OrbiscopeController controller

    GlassCard {
        id: card
        x: 24
        y: 24
        width: face.width - 48
        fill: false

        Column {
            spacing: 16

            OrbiscopeRemovalReport {
                width: parent.width
                controller: face.controller
                visible: face.controller.removalLead.length > 0
            }
            ModuleHero {
                id: hero
                objectName: "hero"
                width: parent.width
                module: "orbiscope"
                title: "See your disk at a glance"
                body: "Every folder as a bubble sized by what it holds. Click to go deeper, pick what to remove."
                lastScan: face.controller.lastScan
                scanning: false
                scanAction: () => face.controller.scan()
            }
            OrbiscopeLocationPicker {
                objectName: "locationPicker"
                x: hero.textInset
                width: parent.width - x
                controller: face.controller
            }
        }
    }
}
