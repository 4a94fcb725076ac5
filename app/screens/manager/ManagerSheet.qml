import QtQuick
import Kestrova.Design

// A modal card over the manager, centred, dimming what is behind it; Escape or a click outside
// dismisses it. The program's one dialog look.
ModalCard {
    id: sheet
}
