import QtQuick
import Kestrova.Design

// A statistic line as the presenters give it: { symbol, primary, secondary, tone } with tone
// "success", "muted" or "warning".
StatRow {
    property var line: ({})

    symbol: line.symbol || ""
    primary: line.primary || ""
    secondary: line.secondary || ""
    tone: line.tone === "warning" ? Tokens.color.onTintWarning
        : line.tone === "muted" ? Tokens.color.onTintMuted : Tokens.color.onTintSuccess
}
