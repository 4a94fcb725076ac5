import QtQuick
import QtQuick.Window
import Kestrova.Design

// Every component in every state, one page at a time; the gallery program switches pages and the
// appearance and saves each picture.
Window {
    id: window

    property string page: "surfaces"
    readonly property var sampleBytes: (bytes) => (bytes / 1e9).toFixed(1) + " GB"

    width: 1400
    height: 1000
    visible: true
    color: Tokens.color.bg
    title: "Design gallery: " + page

    Loader {
        objectName: "pageLoader"
        anchors.fill: parent
        sourceComponent: ({
                "surfaces": surfaces,
                "controls": controls,
                "sidebar": sidebarPage,
                "bubbles": bubbles,
                "tiles": tiles,
                "progress": progress,
                "cards": cards,
                "monitor": monitor,
                "manager": manager
            })[window.page]
    }

    component Caption: Text {
        font: Tokens.typo.caption
        color: Tokens.color.onTintMuted
    }
    component PlainCaption: Text {
        font: Tokens.typo.caption
        color: Tokens.color.textMuted
    }

    Component {
        id: surfaces
        Item {
            Grid {
                x: 20
                y: 20
                columns: 3
                spacing: 16
                Repeater {
                    model: ["omnisweep", "cleanup", "protection", "performance", "applications", "heapwise"]
                    TintBackground {
                        required property string modelData
                        width: 430
                        height: 150
                        module: modelData
                        Caption {
                            x: 8
                            y: 8
                            text: "TintBackground " + parent.modelData
                            color: Tokens.color.onTint
                        }
                    }
                }
            }
            TintBackground {
                x: 20
                y: 360
                width: 1360
                height: 620
                module: "orbiscope"
                GlassCard {
                    x: 40
                    y: 30
                    width: 600
                    Column {
                        spacing: 8
                        Text {
                            text: "GlassCard, fill false"
                            font: Tokens.typo.title2
                            color: Tokens.color.onTint
                        }
                        Text {
                            text: "Content inset by 24, radius 28, glass fill and border, shadow 0.28 / 30 / y 24"
                            font: Tokens.typo.body
                            color: Tokens.color.onTintMuted
                        }
                    }
                }
                Item {
                    x: 700
                    y: 30
                    width: 600
                    height: 200
                    GlassCard {
                        anchors.fill: parent
                        fill: true
                        Text {
                            text: "GlassCard, fill true, reduce transparency"
                            font: Tokens.typo.title3
                            color: Tokens.color.text
                        }
                        reduceTransparency: true
                    }
                }
                Row {
                    x: 40
                    y: 300
                    spacing: 24
                    Repeater {
                        model: Modules.allCases
                        Column {
                            required property string modelData
                            spacing: 6
                            ModuleGlyph {
                                module: parent.modelData
                                size: 56
                            }
                            Caption {
                                text: parent.modelData
                            }
                        }
                    }
                }
                Row {
                    x: 40
                    y: 420
                    spacing: 24
                    ModuleGlyph {
                        module: "cleanup"
                        size: 160
                    }
                    ModuleGlyph {
                        module: "protection"
                        size: 50
                    }
                    ModuleGlyph {
                        module: "heapwise"
                        size: 32
                    }
                    Column {
                        spacing: 4
                        Repeater {
                            model: ["sparkles", "trash", "not.a.symbol"]
                            Row {
                                required property string modelData
                                spacing: 6
                                Symbol {
                                    name: parent.modelData
                                    size: 24
                                    color: Tokens.color.onTint
                                }
                                Caption {
                                    text: parent.modelData + (Symbols.contains(parent.modelData) ? "" : " (fallback)")
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: controls
        Item {
            Column {
                x: 20
                y: 20
                spacing: 14
                Repeater {
                    model: [false, true]
                    Rectangle {
                        id: band
                        required property bool modelData
                        width: 1360
                        height: 250
                        radius: 12
                        color: modelData ? Modules.tint("cleanup") : Tokens.color.bg
                        border.width: 1
                        border.color: Tokens.color.border
                        Column {
                            x: 16
                            y: 12
                            spacing: 10
                            Text {
                                text: band.modelData ? "AppButton onTint" : "AppButton"
                                font: Tokens.typo.caption
                                color: band.modelData ? Tokens.color.onTintMuted : Tokens.color.textMuted
                            }
                            Repeater {
                                model: ["sm", "md", "lg"]
                                Row {
                                    id: sizeRow
                                    required property string modelData
                                    spacing: 12
                                    Repeater {
                                        model: ["primary", "secondary", "ghost", "danger"]
                                        AppButton {
                                            required property string modelData
                                            anchors.verticalCenter: parent.verticalCenter
                                            title: modelData + " " + sizeRow.modelData
                                            variant: modelData
                                            size: sizeRow.modelData
                                            onTint: band.modelData
                                        }
                                    }
                                    AppButton {
                                        anchors.verticalCenter: parent.verticalCenter
                                        title: "Loading"
                                        variant: "primary"
                                        size: sizeRow.modelData
                                        loading: true
                                        onTint: band.modelData
                                    }
                                    Item {
                                        enabled: false
                                        width: disabledButton.width
                                        height: disabledButton.height
                                        AppButton {
                                            id: disabledButton
                                            title: "In a disabled container"
                                            variant: "secondary"
                                            size: sizeRow.modelData
                                            onTint: band.modelData
                                        }
                                    }
                                }
                            }
                            Row {
                                spacing: 20
                                Repeater {
                                    model: ["off", "on", "mixed", "locked"]
                                    Row {
                                        required property string modelData
                                        spacing: 6
                                        Checkbox {
                                            checkState: parent.modelData
                                            onTint: band.modelData
                                        }
                                        Text {
                                            text: parent.modelData
                                            font: Tokens.typo.caption
                                            color: band.modelData ? Tokens.color.onTintMuted : Tokens.color.textMuted
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                TintBackground {
                    width: 1360
                    height: 200
                    module: "omnisweep"
                    Row {
                        anchors.centerIn: parent
                        spacing: 60
                        RunButton {
                            title: "Scan"
                        }
                        RunButton {
                            title: "Scan"
                            running: true
                        }
                        RunButton {
                            objectName: "hoverTarget"
                            title: "Pressed"
                            scale: 0.97
                        }
                    }
                }
            }
        }
    }

    Component {
        id: sidebarPage
        TintBackground {
            readonly property string hoverName: "sidebarItem_applications"
            module: "cleanup"
            Sidebar {
                height: parent.height
                selection: "cleanup"
                badges: ["cleanup", "heapwise", "myActivity"]
            }
            Sidebar {
                x: 300
                height: parent.height
                selection: "myTools"
                badges: []
            }
            Caption {
                x: 100
                y: 20
                text: "selection cleanup; badges cleanup, heapwise, myActivity"
            }
            Caption {
                x: 400
                y: 60
                text: "selection myTools; pointer over applications"
            }
        }
    }

    Component {
        id: bubbles
        TintBackground {
            module: "orbiscope"
            BubbleMap {
                id: map
                x: 40
                y: 40
                width: 900
                height: 900
                bubbles: {
                    let list = [];
                    const names = ["Library", "Projects", "Movies", "Music", "Pictures", "Downloads", "Documents", "System", ".cache", "VMs"];
                    for (let i = 0; i < 46; ++i)
                        list.push({
                                id: i + 1,
                                name: i < names.length ? names[i] : "item " + i,
                                bytes: Math.round(4e10 / (i + 1.3)),
                                isDir: i % 3 !== 2,
                                protected: i === 7 || i === 4,
                                selected: i === 3 || i === 4
                            });
                    list.push({ id: 99, name: "empty", bytes: 0, isDir: true, protected: false, selected: false });
                    return list;
                }
                hovered: 2
                formatBytes: window.sampleBytes
            }
            Column {
                x: 980
                y: 60
                spacing: 8
                Caption {
                    text: map.Accessible.name
                }
                Caption {
                    text: "hovered: Projects (2-point on-tint stroke)"
                }
                Caption {
                    text: "selected: Music, Pictures (danger fill)"
                }
                Caption {
                    text: "protected: System, Pictures (faint fill)"
                }
                Caption {
                    text: "every third bubble a file (plain glass)"
                }
                BubbleMap {
                    width: 300
                    height: 200
                    bubbles: [{ id: 1, name: "Only", bytes: 10, isDir: true, protected: false, selected: false }]
                    formatBytes: window.sampleBytes
                }
                Caption {
                    text: "a single bubble: centred, r = 0.48 × 200"
                }
            }
        }
    }

    Component {
        id: tiles
        TintBackground {
            module: "omnisweep"
            TileGrid {
                x: 20
                y: 20
                width: 1360
                columns: 3
                ResultTile {
                    objectName: "hoverTarget"
                    module: "cleanup"
                    kind: "omnisweep"
                    stat: "12.4 GB"
                    unit: "of junk"
                    checked: true
                    toggleAction: () => {}
                    reviewAction: () => {}
                    subtitle: "hovered"
                }
                ResultTile {
                    module: "protection"
                    kind: "omnisweep"
                    stat: "0"
                    unit: "threats"
                    checked: false
                    toggleAction: () => {}
                }
                ResultTile {
                    module: "performance"
                    kind: "action"
                    stat: "14"
                    unit: "startup items"
                    primaryTitle: "Run tasks"
                    reviewAction: () => {}
                    primaryAction: () => {}
                }
                ResultTile {
                    module: "applications"
                    kind: "info"
                    stat: "58"
                    unit: "applications"
                    subtitle: "3 unused"
                }
                ResultTile {
                    module: "heapwise"
                    kind: "dimmed"
                    stat: "1.1 GB"
                    unit: "in duplicates"
                }
                ResultTile {
                    module: "cleanup"
                    kind: "empty"
                    stat: "0 KB"
                    unit: "of junk"
                }
                ResultTile {
                    module: "orbiscope"
                    kind: "error"
                    stat: "0"
                    unit: "items"
                }
                ResultTile {
                    module: "protection"
                    kind: "action"
                    stat: "2"
                    unit: "threats"
                    primaryTitle: "Remove"
                    primaryAction: () => {}
                }
            }
            Column {
                x: 40
                y: 640
                spacing: 16
                StatRow {
                    symbol: "trash.fill"
                    primary: "3.2 GB moved to the Trash"
                    secondary: "418 items"
                    tone: Tokens.color.onTintSuccess
                }
                StatRow {
                    symbol: "exclamationmark.triangle.fill"
                    primary: "4 items left alone"
                    secondary: "changed since the scan, protected, or in use"
                    tone: Tokens.color.onTintWarning
                }
                StatRow {
                    symbol: "checkmark.circle.fill"
                    primary: "Nothing removed"
                    secondary: "0 items"
                    tone: Tokens.color.onTint
                }
            }
        }
    }

    Component {
        id: progress
        TintBackground {
            module: "cleanup"
            Column {
                x: 40
                y: 30
                width: 1300
                spacing: 30
                ModuleHero {
                    width: 1300
                    module: "cleanup"
                    title: "Cleanup"
                    body: "Caches, logs, developer leftovers, Mail attachment copies and the Trash. Nothing is removed before you review it."
                    lastScan: "Last scan 2 days ago: 3.4 GB found"
                    scanAction: () => {}
                }
                ModuleHero {
                    width: 1300
                    module: "protection"
                    title: "Protection"
                    body: "Scanning: the button turns to Stop in the danger colour. No last-scan line."
                    scanning: true
                    scanAction: () => {}
                }
                Row {
                    spacing: 40
                    ScanProgress {
                        width: 560
                        rows: [
                            { module: "cleanup", status: "done", text: "3.4 GB" },
                            { module: "protection", status: "failed", text: "Couldn't read the signatures" },
                            { module: "performance", status: "running", text: "Looking at startup items in a folder with a rather long name that must stay on one line" },
                            { module: "applications", status: "waiting" },
                            { module: "heapwise", status: "waiting" }
                        ]
                    }
                    TaskProgressList {
                        width: 600
                        title: "Removing"
                        items: [
                            { id: "a", name: "Developer caches", detail: "1.2 GB", status: "done" },
                            { id: "b", name: "Browser caches", detail: "480 MB", status: "failed" },
                            { id: "c", name: "Logs", detail: "96 MB", status: "running" },
                            { id: "d", name: "Trash", detail: "2.1 GB", status: "pending" }
                        ]
                        stopAction: () => {}
                    }
                }
                TaskProgressList {
                    width: 600
                    items: [{ id: "x", name: "No title, no Stop", detail: "10 MB", status: "pending" }]
                }
            }
        }
    }

    Component {
        id: cards
        Item {
            Column {
                x: 20
                y: 20
                spacing: 14
                Repeater {
                    model: [false, true]
                    Rectangle {
                        id: cardBand
                        required property bool modelData
                        width: 1360
                        height: 150
                        radius: 12
                        color: modelData ? Modules.tint("protection") : Tokens.color.bg
                        border.width: 1
                        border.color: Tokens.color.border
                        Column {
                            x: 16
                            y: 12
                            spacing: 12
                            Row {
                                spacing: 12
                                Repeater {
                                    model: ["excellent", "good", "fair", "requiresAttention", "critical", "unknown", "requires_attention"]
                                    HealthBadge {
                                        required property string modelData
                                        score: modelData
                                        onTint: cardBand.modelData
                                    }
                                }
                            }
                            StorageBar {
                                width: 600
                                used: 312.4
                                selected: 18.2
                                purgeable: 40
                                total: 500
                                onTint: cardBand.modelData
                            }
                            Text {
                                text: "StorageBar used 312.4 selected 18.2 purgeable 40 of 500"
                                font: Tokens.typo.caption
                                color: cardBand.modelData ? Tokens.color.onTintMuted : Tokens.color.textMuted
                            }
                        }
                    }
                }
                Row {
                    spacing: 20
                    PermissionCard {
                        width: 520
                        granted: false
                    }
                    PermissionCard {
                        width: 420
                        granted: true
                    }
                }
                Grid {
                    columns: 2
                    spacing: 14
                    Repeater {
                        model: [
                            { used: 12.9, selected: 0.4, purgeable: 0, total: 500, note: "12.9 / 0.4 / 0 of 500" },
                            { used: 100, selected: 0, purgeable: 0, total: 500, note: "no selected, no purgeable: Used and Free only" },
                            { used: 100, selected: 150, purgeable: 10, total: 500, note: "selected > used: first part zero" },
                            { used: 450, selected: 20, purgeable: 100, total: 500, note: "used + purgeable > total: no free part" },
                            { used: NaN, selected: -3, purgeable: Infinity, total: 0, note: "NaN, negative, infinite, total 0" }
                        ]
                        Column {
                            required property var modelData
                            spacing: 4
                            StorageBar {
                                id: sb
                                width: 660
                                used: parent.modelData.used
                                selected: parent.modelData.selected
                                purgeable: parent.modelData.purgeable
                                total: parent.modelData.total
                            }
                            PlainCaption {
                                text: parent.modelData.note + "  ·  " + sb.Accessible.name
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: monitor
        Item {
            Column {
                x: 20
                y: 20
                spacing: 16
                Row {
                    spacing: 12
                    MonitorTile {
                        symbol: "internaldrive"
                        label: "Storage"
                        value: "182.4 GB free"
                        detail: "Trash 1.2 GB"
                        SegmentBar {
                            width: parent.width
                            segments: [
                                { id: "Used", value: 120, tone: Tokens.color.accent },
                                { id: "Purgeable", value: 80, tone: Tokens.color.warning },
                                { id: "Free", value: 180, tone: Tokens.color.border }
                            ]
                        }
                    }
                    // As narrow as the popover's two columns make it: the legend takes a second line.
                    MonitorTile {
                        width: 158
                        symbol: "internaldrive"
                        label: "Storage"
                        value: "182.4 GB free"
                        detail: "Trash 1.2 GB"
                        SegmentBar {
                            width: parent.width
                            segments: [
                                { id: "Used", value: 120, tone: Tokens.color.accent },
                                { id: "Purgeable", value: 80, tone: Tokens.color.warning },
                                { id: "Free", value: 180, tone: Tokens.color.border }
                            ]
                        }
                    }
                    MonitorTile {
                        symbol: "memorychip"
                        label: "Memory"
                        value: "11.8 GB used"
                        detail: "pressure warning · swap 1.1 GB and a detail that is far too long"
                        progress: 0.74
                    }
                    MonitorTile {
                        symbol: "cpu"
                        label: "CPU"
                        value: "93 %"
                        detail: "up 3 days"
                        warning: true
                        Sparkline {
                            width: parent.width
                            samples: [0.2, 0.35, 0.3, 0.6, 0.55, 0.9, 0.7, 0.95, 0.8, 0.99]
                            tone: Tokens.color.accent
                        }
                    }
                    MonitorTile {
                        symbol: "battery.75percent"
                        label: "Battery"
                        value: "8 % · 0h 35m"
                        detail: "health 76 % · 912 cycles"
                        progress: 0.08
                        warning: true
                    }
                    MonitorTile {
                        symbol: "network"
                        label: "Network"
                        value: "↓ 1.2 MB/s"
                    }
                    MonitorTile {
                        symbol: "shield"
                        label: "Protection"
                        value: "—"
                        detail: "built-in only"
                        progress: 1.5
                    }
                }
                Row {
                    spacing: 30
                    Repeater {
                        model: [
                            { samples: [0, 1], note: "0 then 1: bottom-left to top-right" },
                            { samples: [2, -1, 0.5, NaN, 0.25], note: "2, −1, 0.5, NaN, 0.25 (clamped)" },
                            { samples: Array.from({ length: 100 }, (v, i) => (i % 10) / 10), note: "100 samples: last 60" },
                            { samples: [0.5], note: "one sample: nothing" }
                        ]
                        Column {
                            required property var modelData
                            spacing: 4
                            Rectangle {
                                width: 200
                                height: 18
                                color: "transparent"
                                border.width: 1
                                border.color: Tokens.color.border
                                Sparkline {
                                    width: 200
                                    samples: parent.parent.modelData.samples
                                    tone: Tokens.color.danger
                                }
                            }
                            PlainCaption {
                                text: parent.modelData.note
                            }
                        }
                    }
                }
                Row {
                    spacing: 30
                    Repeater {
                        model: [
                            { segments: [{ id: "a", value: 0.25, tone: Tokens.color.accent }, { id: "b", value: 0.25, tone: Tokens.color.danger }], note: "0.25 + 0.25: half" },
                            { segments: [{ id: "Used", value: 300, tone: Tokens.color.accent }, { id: "Free", value: 100, tone: Tokens.color.success }], note: "300 : 100" },
                            { segments: [{ id: "neg", value: -5, tone: Tokens.color.warning }, { id: "NaN", value: NaN, tone: Tokens.color.danger }, { id: "one", value: 2, tone: Tokens.color.accent }], note: "−5 and NaN count as 0" },
                            { segments: [], note: "no segments" },
                            { segments: [{ id: "Applications", value: 3, tone: Tokens.color.accent }, { id: "Documents", value: 2, tone: Tokens.color.warning }, { id: "Free", value: 1, tone: Tokens.color.border }], width: 142.4, note: "too wide for one line: wraps between items" }
                        ]
                        Column {
                            required property var modelData
                            spacing: 4
                            SegmentBar {
                                width: parent.modelData.width || 240
                                segments: parent.modelData.segments
                            }
                            PlainCaption {
                                text: parent.modelData.note
                            }
                        }
                    }
                }
                TintBackground {
                    width: 1360
                    height: 420
                    module: "myTools"
                    TileGrid {
                        x: 20
                        y: 20
                        width: 1320
                        columns: 4
                        ToolTile {
                            symbol: "sparkles"
                            name: "Omnisweep"
                            description: "Everything in one scan"
                            favorite: true
                        }
                        ToolTile {
                            symbol: "trash"
                            name: "System Junk"
                            description: "Caches, logs, developer tool caches"
                        }
                        ToolTile {
                            symbol: "brain"
                            name: "AI Clutter"
                            description: "Caches of Claude, Cursor, Codex, Gemini, and a description long enough to need more than two lines in a tile of this width, so it is cut"
                        }
                        ToolTile {
                            symbol: "circle.hexagongrid"
                            name: "Orbiscope"
                            description: "Your disk as bubbles"
                            favorite: true
                        }
                        ToolTile {
                            symbol: "envelope"
                            name: "Mail Attachments"
                            description: "Copies mail programs keep of what you opened"
                        }
                        ToolTile {
                            symbol: "power"
                            name: "Login Items"
                            description: "What starts when you log in"
                        }
                        ToolTile {
                            symbol: "wrench.adjustable"
                            name: "Maintenance"
                            description: "DNS, file index, memory, mail index"
                        }
                        ToolTile {
                            symbol: "arrow.down.circle"
                            name: "Downloads"
                            description: "Installers and archives you used"
                        }
                    }
                }
            }
        }
    }

    Component {
        id: manager
        ManagerLayout {
            title: "Review Cleanup"
            pane1: Column {
                SectionHeader {
                    width: parent.width
                    text: "Categories"
                }
                CategoryRow {
                    width: parent.width
                    label: "System Junk"
                    count: "1.2 GB"
                    selected: true
                    hasSelection: true
                }
                CategoryRow {
                    width: parent.width
                    label: "Trash"
                    count: "312 MB"
                }
                CategoryRow {
                    width: parent.width
                    label: "Mail Attachments"
                    hasSelection: true
                }
                CategoryRow {
                    width: parent.width
                    label: "A category with a long name that is cut"
                    count: "18"
                }
            }
            pane2: Column {
                SectionHeader {
                    width: parent.width
                    text: "Groups"
                }
                CategoryRow {
                    width: parent.width
                    label: "User caches"
                    count: "640 MB"
                    selected: true
                }
                CategoryRow {
                    width: parent.width
                    label: "Logs"
                    count: "96 MB"
                    hasSelection: true
                }
            }
            pane3: Column {
                spacing: 0
                InfoBanner {
                    width: parent.width
                    tone: "info"
                    lead: "Smart Selection ticked what is safe to remove"
                    body: "Items you opened in the last week are left unticked."
                }
                Item {
                    width: 1
                    height: 8
                }
                InfoBanner {
                    width: parent.width
                    tone: "warning"
                    lead: "Some items need the helper"
                    body: "A long body that wraps onto a second line because it is far too long to fit in one line of the item pane at this width, so the banner grows in height while the icon stays at the top."
                }
                Item {
                    width: 1
                    height: 8
                }
                InfoBanner {
                    width: parent.width
                    tone: "success"
                    lead: "Cleaned"
                    body: "1.2 GB moved to the Trash."
                }
                FileRow {
                    objectName: "hoverTarget"
                    width: parent.width
                    check: "on"
                    symbol: "folder.fill"
                    name: "com.example.browser (hovered)"
                    subtitle: "~/Library/Caches/com.example.browser/Cache/Default/Code Cache/js/index-dir"
                    size: "412.8 MB"
                    date: "3 days ago"
                    toggleAction: () => {}
                }
                FileRow {
                    width: parent.width
                    check: "on"
                    symbol: "doc.fill"
                    name: "Locked even though checked: a very long file name that is cut at its end to fit"
                    subtitle: "~/Library/Caches/locked"
                    size: "1.1 GB"
                    flag: "locked"
                }
                FileRow {
                    width: parent.width
                    check: "off"
                    symbol: "app.fill"
                    name: "Keep suggested"
                    subtitle: "v2.1 · Example Vendor · opened 2 days ago"
                    size: "88 MB"
                    flag: "keepSuggested"
                    expandable: true
                    expanded: true
                    expandAction: () => {}
                }
                SubRow {
                    width: parent.width
                    kind: "Preferences"
                    path: "~/Library/Preferences/com.example.app.plist"
                    size: "12 KB"
                }
                SubRow {
                    width: parent.width
                    kind: "Support"
                    path: "~/Library/Application Support/Example App/a folder with a long name/deep/inside/something"
                    size: "76 MB"
                }
                FileRow {
                    width: parent.width
                    check: "mixed"
                    symbol: "doc.on.doc.fill"
                    name: "Unsupported, chevron without action"
                    subtitle: "~/Downloads/a.bin"
                    size: "3 KB"
                    flag: "unsupported"
                    expandable: true
                }
                FileRow {
                    width: parent.width
                    check: "off"
                    symbol: "power"
                    name: "No date, no chevron"
                    subtitle: "Broken · /usr/bin/true"
                    size: "0 KB"
                }
            }
            bottomBar: BottomBar {
                summary: "12 items selected · 1.6 GB"
                actionTitle: "Move to Trash"
                destructive: true
            }
        }
    }
}
