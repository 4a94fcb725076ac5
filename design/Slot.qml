import QtQuick
import Kestrova.Design

// Holds one item handed in as a property and keeps it filling the slot.
Item {
    id: slot

    property Item item: null

    children: item ? [item] : []
    Binding {
        target: slot.item
        when: slot.item !== null
        property: "width"
        value: slot.width
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: slot.item
        when: slot.item !== null
        property: "height"
        value: slot.height
        restoreMode: Binding.RestoreNone
    }
}
