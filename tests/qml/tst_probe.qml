import QtQuick
import QtTest
import Kestrova.Design

TestCase {
    name: "Probe"
    function test_probe() {
        for (const n of ["Sparkline","SegmentBar","StorageBar","MonitorTile","ToolTile","ManagerLayout","FileRow","CategoryRow","SubRow","InfoBanner","BottomBar","SectionHeader","HealthBadge","PermissionCard","ModuleHero","ScanProgress","TaskProgressList","ResultTile","TileGrid","StatRow","Sidebar","SidebarItem","BubbleMap","AppButton","RunButton","Checkbox","GlassCard","TintBackground","ModuleGlyph","FigureText","Spinner","Symbol"]) {
            try { const o = Qt.createQmlObject("import QtQuick\nimport Kestrova.Design\n" + n + " {}", this, n); o.destroy(); } catch (e) { console.log(n, JSON.stringify(e.qmlErrors)); }
        }
    }
}
