import QtQuick
import Gaugewell
import QtQuick.Layouts

// One menu-like row: icon, label and its shortcut's text, with a rounded highlight while the pointer is over
// it or it has the keyboard focus, which also rings it. Enter, Return and Space trigger it like a click; the
// card runs the shortcuts themselves. ActionRow holds the label, the shortcut and the triggered() signal, and
// shows the row to assistive tools as a button with the shortcut as its key binding.
ActionRow {
    id: root

    required property url icon
    required property bool isDestructive

    readonly property bool isHovered: hover.hovered
    readonly property bool isHighlighted: root.isHovered || root.activeFocus

    implicitWidth: button.implicitWidth + 8
    implicitHeight: button.implicitHeight
    activeFocusOnTab: true

    Keys.onReturnPressed: root.triggered()
    Keys.onEnterPressed: root.triggered()
    Keys.onSpacePressed: root.triggered()

    // Marks the row as accessible, so that the card lists it among its accessible children.
    Accessible.role: Accessible.Button
    Accessible.name: root.label

    HoverHandler {
        id: hover
    }

    Item {
        id: button
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        implicitWidth: content.implicitWidth + 24
        implicitHeight: content.implicitHeight + 12

        ContinuousRoundedRectangle {
            objectName: "highlight"
            anchors.fill: parent
            radius: 6
            color: Theme.withAlpha(Theme.primary, root.isHighlighted ? 0.07 : 0)
        }

        ContinuousRoundedRectangle {
            objectName: "focusRing"
            anchors.fill: parent
            radius: 6
            borderColor: Theme.focusRing
            borderWidth: 2
            visible: root.activeFocus
        }

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 6
            anchors.bottomMargin: 6
            spacing: 8

            Item {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 14
                Layout.alignment: Qt.AlignVCenter

                SvgIcon {
                    objectName: "icon"
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    source: root.icon
                    color: root.isDestructive ? UsageStyle.systemRed : Theme.secondaryLabel
                    opacity: root.isDestructive ? 0.85 : 1
                }
            }

            Text {
                objectName: "label"
                Layout.alignment: Qt.AlignVCenter
                text: root.label
                elide: Text.ElideRight
                font.pixelSize: 13
                color: root.isDestructive ? Theme.withAlpha(UsageStyle.systemRed, 0.9) : Theme.primaryLabel
            }

            Item {
                Layout.fillWidth: true
            }

            Text {
                objectName: "shortcut"
                Layout.alignment: Qt.AlignVCenter
                text: root.shortcut
                font.pixelSize: 11
                color: Theme.tertiaryLabel
            }
        }

        TapHandler {
            onTapped: root.triggered()
        }
    }
}
