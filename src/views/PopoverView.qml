import QtQuick
import Gaugewell
import QtQuick.Layouts

// The popover card: header, metrics and action rows on a rounded themed background, 280 points wide.
Item {
    id: root

    // Any object with a `usage` property (a window usage) and its change signal: the usage engine.
    required property QtObject engine

    // Read once per publication, so every part of the card shows the same value.
    readonly property var usage: root.engine.usage

    width: 280
    implicitWidth: 280
    implicitHeight: card.implicitHeight
    height: implicitHeight
    // Nothing reaches the rounded corners (the nearest drawing, a row highlight, stays 8.8 points clear of a
    // corner's centre against a radius of 12), so clipping to the card's bounds keeps it inside the outline.
    clip: true

    ContinuousRoundedRectangle {
        objectName: "cardBackground"
        anchors.fill: parent
        radius: 12
        color: Theme.background
    }

    ColumnLayout {
        id: card
        width: root.width
        spacing: 0

        PopoverHeaderView {
            objectName: "header"
            Layout.fillWidth: true
            isActive: root.usage.isActive
        }

        Rectangle {
            objectName: "headerSeparator"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
            opacity: 0.25
        }

        UsageMetricsView {
            objectName: "metrics"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 13
            Layout.bottomMargin: 13
            usage: root.usage
        }

        Rectangle {
            objectName: "actionsSeparator"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.separator
            opacity: 0.25
        }

        MenuActionsView {
            objectName: "actions"
            Layout.fillWidth: true
        }
    }
}
