import QtQuick
import QtTest
import QtQuick.Controls
import Kestrova.Design

// Buttons and check box: sizes from the tokens, variants, disabled and pressed looks, the locked box.
TestCase {
    id: testCase
    name: "Controls"
    when: windowShown
    visible: true
    width: 800
    height: 600

    Component {
        id: buttonComponent
        AppButton {
            property int clicks: 0
            title: "Go"
            action: () => clicks++
        }
    }
    Component {
        id: disabledContainer
        Item {
            enabled: false
            width: 200
            height: 60
            property alias button: inner
            AppButton {
                id: inner
                property int clicks: 0
                title: "Go"
                action: () => clicks++
            }
        }
    }
    Component {
        id: runComponent
        RunButton {
            property int clicks: 0
            title: "Scan"
            action: () => clicks++
        }
    }
    Component {
        id: checkboxComponent
        Checkbox {
            property int toggles: 0
            toggle: () => toggles++
        }
    }

    // Clicks in quick succession on one spot would read as a double click.
    function click(item) {
        wait(450);
        mouseClick(item);
    }

    function test_sizes_data() {
        return [
            { tag: "sm primary", size: "sm", variant: "primary", height: 28, inset: 12, radius: 8, font: 13 },
            { tag: "md primary", size: "md", variant: "primary", height: 36, inset: 16, radius: 8, font: 15 },
            { tag: "lg primary", size: "lg", variant: "primary", height: 44, inset: 22, radius: 12, font: 15 },
            { tag: "sm ghost", size: "sm", variant: "ghost", height: 28, inset: 4, radius: 8, font: 13 },
            { tag: "lg ghost", size: "lg", variant: "ghost", height: 44, inset: 4, radius: 12, font: 15 }
        ];
    }
    function test_sizes(data) {
        const button = createTemporaryObject(buttonComponent, testCase, { size: data.size, variant: data.variant });
        compare(button.height, data.height);
        compare(button.sideInset, data.inset);
        compare(button.cornerRadius, data.radius);
        const label = findChild(button, "title");
        compare(label.font.pixelSize, data.font);
        compare(button.width, label.width + 2 * data.inset);
    }

    function test_variants_data() {
        return [
            { tag: "secondary", variant: "secondary", onTint: false, fill: Tokens.color.surface, outlined: true, fg: Tokens.color.text },
            { tag: "secondary on tint", variant: "secondary", onTint: true, fill: Tokens.color.buttonLight, outlined: false, fg: Tokens.color.onButtonLight },
            { tag: "ghost", variant: "ghost", onTint: false, fill: "transparent", outlined: false, fg: Tokens.color.accent },
            { tag: "ghost on tint", variant: "ghost", onTint: true, fill: "transparent", outlined: false, fg: Tokens.color.onTint },
            { tag: "primary on tint", variant: "primary", onTint: true, fill: Tokens.color.accent, outlined: false, fg: Tokens.color.onAccent },
            { tag: "danger", variant: "danger", onTint: false, fill: Tokens.color.danger, outlined: false, fg: Tokens.color.onDanger }
        ];
    }
    function test_variants(data) {
        const button = createTemporaryObject(buttonComponent, testCase, { variant: data.variant, onTint: data.onTint });
        verify(Qt.colorEqual(button.fillColor, data.fill), button.fillColor + " " + data.fill);
        compare(button.outlined, data.outlined);
        verify(Qt.colorEqual(button.foreground, data.fg));
    }

    function test_loadingButtonIsDimmedBusyAndIgnoresClicks() {
        const button = createTemporaryObject(buttonComponent, testCase, { loading: true });
        compare(button.opacity, 0.4);
        compare(button.accessibleValue, "in progress");
        verify(findChild(button, "spinner").visible, "spinner");
        click(button);
        compare(button.clicks, 0);
        button.loading = false;
        compare(button.opacity, 1);
        compare(button.accessibleValue, "");
        click(button);
        compare(button.clicks, 1);
    }

    function test_disabledContainerDimsAndBlocksWithoutSpinner() {
        const container = createTemporaryObject(disabledContainer, testCase);
        const button = container.button;
        compare(button.opacity, 0.4);
        verify(!findChild(button, "spinner").visible);
        click(button);
        compare(button.clicks, 0);
    }

    function test_pressShrinksAndReleaseRestores() {
        const button = createTemporaryObject(runComponent, testCase);
        wait(450);
        mousePress(button);
        tryCompare(button, "scale", 0.97, 1000);
        mouseRelease(button);
        tryCompare(button, "scale", 1, 1000);
        compare(button.clicks, 1);
    }

    function test_runButtonReadsStopWhileRunningAndStillClicks() {
        const button = createTemporaryObject(runComponent, testCase, { running: true });
        compare(button.caption, "Stop");
        verify(Qt.colorEqual(button.stateColor, Tokens.color.danger));
        compare(button.width, 76);
        click(button);
        compare(button.clicks, 1);
        button.running = false;
        compare(button.caption, "Scan");
    }

    function test_checkboxStates_data() {
        return [
            { tag: "off", state: "off", value: "unchecked", clicks: 1 },
            { tag: "on", state: "on", value: "checked", clicks: 1 },
            { tag: "mixed", state: "mixed", value: "mixed", clicks: 1 },
            { tag: "locked", state: "locked", value: "locked", clicks: 0 }
        ];
    }
    function test_checkboxStates(data) {
        const box = createTemporaryObject(checkboxComponent, testCase, { checkState: data.state });
        compare(box.width, 18);
        compare(box.accessibleValue, data.value);
        click(box);
        compare(box.toggles, data.clicks);
        // The box never changes its own state.
        compare(box.checkState, data.state);
    }

    function test_checkboxOnTintLooks() {
        const off = createTemporaryObject(checkboxComponent, testCase, { checkState: "off", onTint: true });
        const square = off.children[0];
        verify(Qt.colorEqual(square.color, Tokens.color.glass));
        verify(Qt.colorEqual(square.border.color, Tokens.color.onTintMuted));
        compare(square.border.width, 1.2);
        const on = createTemporaryObject(checkboxComponent, testCase, { checkState: "on", onTint: true });
        verify(Qt.colorEqual(on.children[0].color, Tokens.color.accent));
        compare(on.children[0].border.width, 0);
        const locked = createTemporaryObject(checkboxComponent, testCase, { checkState: "locked" });
        verify(Qt.colorEqual(locked.children[0].color, Tokens.color.bg));
        const tip = findChild(locked, "toolTip");
        compare(tip.text, "Protected by the system");
        locked.lockReason = "Needs the privileged helper. Enable it in Settings \u25b8 General.";
        compare(tip.text, "Needs the privileged helper. Enable it in Settings \u25b8 General.");
        // Pointed at, the reason shows beside the box in the look of the menus.
        mouseMove(locked, 9, 9);
        tryVerify(() => tip.opened, 3000);
        verify(Qt.colorEqual(tip.background.color, Tokens.color.surface));
        verify(Qt.colorEqual(tip.contentItem.color, Tokens.color.text));
        verify(tip.x >= locked.width, "beside the box: " + tip.x);
        mouseMove(testCase, 790, 590);
        tryVerify(() => !tip.visible, 3000);
    }
}
