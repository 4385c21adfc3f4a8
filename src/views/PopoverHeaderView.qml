import QtQuick
import Gaugewell
import QtQuick.Layouts

// The application's icon and name, and a badge that tells whether there was recent activity.
Item {
    id: root

    required property bool isActive

    implicitWidth: header.implicitWidth + 28
    implicitHeight: header.implicitHeight + 22

    RowLayout {
        id: header
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 11
        anchors.bottomMargin: 11
        spacing: 8

        SvgIcon {
            objectName: "appIcon"
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Layout.alignment: Qt.AlignVCenter
            source: "qrc:/qt/qml/Gaugewell/icons/gaugewell.svg"
        }

        Text {
            objectName: "titleText"
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("Gaugewell")
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primaryLabel
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 5

            Rectangle {
                objectName: "badgeDot"
                Layout.preferredWidth: 7
                Layout.preferredHeight: 7
                Layout.alignment: Qt.AlignVCenter
                radius: 3.5
                color: UsageStyle.color(root.isActive ? UsageStyle.Healthy : UsageStyle.Idle)
            }

            Text {
                id: badgeText
                objectName: "badgeText"
                Layout.alignment: Qt.AlignVCenter
                text: root.isActive ? qsTr("Active") : qsTr("Idle")
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.secondaryLabel
                Accessible.role: Accessible.StaticText
                Accessible.name: badgeText.text
                Accessible.description: root.isActive ? qsTr("Replies in the last 5 minutes") : qsTr("No replies in the last 5 minutes")
            }
        }
    }
}
