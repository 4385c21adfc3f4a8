import QtQuick
import Gaugewell
import QtQuick.Layouts
import QtQuick.Window

// The popover card: header, metrics and action rows on a rounded themed background with a hairline edge,
// 280 points wide. It takes the keyboard focus: Esc closes it, Tab and the arrow keys move between the rows,
// Ctrl+O, Ctrl+H, Ctrl+, and Ctrl+Q run the rows' actions.
Item {
    id: root

    // Any object with a `usage` property (a window usage) and its change signal: the usage engine.
    required property QtObject engine

    // Room around the card for its shadow, where a compositor blends it with what lies below; 0 draws none.
    property real shadowMargin: 0

    // Read once per publication, so every part of the card shows the same value.
    readonly property var usage: root.engine.usage

    width: 280 + 2 * root.shadowMargin
    implicitWidth: root.width
    implicitHeight: card.implicitHeight + 2 * root.shadowMargin
    height: implicitHeight
    focus: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape) {
            DesktopActions.closePanel()
        } else if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            const from = root.Window.activeFocusItem ? root.Window.activeFocusItem : root
            from.nextItemInFocusChain(event.key === Qt.Key_Down).forceActiveFocus(Qt.TabFocusReason)
        } else if (event.modifiers === Qt.ControlModifier && event.key === Qt.Key_O) {
            DesktopActions.openUsagePage()
        } else if (event.modifiers === Qt.ControlModifier && event.key === Qt.Key_H) {
            DesktopActions.openHistory()
        } else if (event.modifiers === Qt.ControlModifier && event.key === Qt.Key_Comma) {
            DesktopActions.openSettings()
        } else if (event.modifiers === Qt.ControlModifier && event.key === Qt.Key_Q) {
            DesktopActions.quit()
        } else {
            return
        }
        event.accepted = true
    }

    // Each opening starts from the card itself, with no row focused.
    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            if (root.Window.window.visible)
                root.forceActiveFocus()
        }
    }

    CardShadow {
        objectName: "cardShadow"
        anchors.fill: parent
        margin: root.shadowMargin
        radius: 12
        visible: root.shadowMargin > 0
    }

    Item {
        id: cardArea
        objectName: "card"
        x: root.shadowMargin
        y: root.shadowMargin
        width: 280
        height: card.implicitHeight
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
            width: cardArea.width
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

        // The card's edge, over everything so that no row highlight covers it: a hairline in the colour the
        // separators are drawn in, so the card stands out on a background of its own colour.
        ContinuousRoundedRectangle {
            objectName: "cardOutline"
            anchors.fill: parent
            radius: 12
            borderColor: Theme.hairline
        }
    }
}
