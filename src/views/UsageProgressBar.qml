import QtQuick
import Gaugewell

// A 6-point track with a gradient fill for `percent` of its width (a full bar above 1, none below 0).
Item {
    id: root

    required property real percent
    required property int usageState

    // The filled share of the width: the fraction itself, 1 above 1, 0 when negative or not a number.
    readonly property real fraction: root.percent > 1 ? 1 : (root.percent >= 0 ? root.percent : 0)
    // Follows `fraction` with the bar's ease; the width offered by the parent is applied at once.
    property real shownFraction: root.fraction

    implicitHeight: 6

    Behavior on shownFraction {
        NumberAnimation {
            duration: 500
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }

    ContinuousRoundedRectangle {
        id: track
        objectName: "track"
        anchors.fill: parent
        radius: 3
        color: Theme.withAlpha(Theme.primary, 0.09)
    }

    ContinuousRoundedRectangle {
        id: fill
        objectName: "fill"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: root.width * root.shownFraction
        height: 6
        radius: 3
        color: UsageStyle.gradientLeading(root.usageState)
        trailingColor: UsageStyle.gradientTrailing(root.usageState)
    }
}
