pragma Singleton
import QtQuick
import Gaugewell

// Label, separator and background colours taken from the active palette, so the views read well in light
// and dark themes. Secondary and tertiary labels are the primary colour at the opacities desktop label
// hierarchies use (about 1/2 and 1/4).
QtObject {
    id: theme

    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool isDark: theme.palette.window.hslLightness < 0.5

    readonly property color background: theme.palette.window
    readonly property color primaryLabel: theme.palette.windowText
    readonly property color secondaryLabel: theme.withAlpha(theme.primaryLabel, theme.isDark ? 0.55 : 0.5)
    readonly property color tertiaryLabel: theme.withAlpha(theme.primaryLabel, theme.isDark ? 0.25 : 0.26)
    // The thin separator line, before the opacity each place draws it at.
    readonly property color separator: theme.withAlpha(theme.primaryLabel, 0.5)
    // The separator as the card draws it (at opacity 0.25), for lines drawn without an opacity of their own.
    readonly property color hairline: theme.withAlpha(theme.primaryLabel, 0.5 * 0.25)
    // The ring that shows which control has the keyboard focus.
    readonly property color focusRing: theme.palette.highlight
    // The fills tinted by the primary colour (bar track, row highlight) start from the label colour.
    readonly property color primary: theme.primaryLabel

    readonly property string roundedFontFamily: UsageStyle.roundedFontFamily

    function withAlpha(color, alpha) {
        return Qt.rgba(color.r, color.g, color.b, alpha)
    }
}
