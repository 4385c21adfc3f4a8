import QtQuick
import Gaugewell
import QtQuick.Layouts

// The popover's action rows: the web usage page, the usage history, the settings window and quitting.
Item {
    id: root

    implicitWidth: rows.implicitWidth
    implicitHeight: rows.implicitHeight + 4

    ColumnLayout {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 1

        MenuActionRow {
            objectName: "usagePageRow"
            Layout.fillWidth: true
            icon: "qrc:/qt/qml/Gaugewell/icons/open-page.svg"
            label: "Claude Usage"
            shortcut: "Ctrl+O"
            isDestructive: false
            onTriggered: DesktopActions.openUsagePage()
        }

        MenuActionRow {
            objectName: "historyRow"
            Layout.fillWidth: true
            icon: "qrc:/qt/qml/Gaugewell/icons/history.svg"
            label: "Usage History"
            shortcut: "Ctrl+H"
            isDestructive: false
            onTriggered: DesktopActions.openHistory()
        }

        MenuActionRow {
            objectName: "settingsRow"
            Layout.fillWidth: true
            icon: "qrc:/qt/qml/Gaugewell/icons/settings.svg"
            label: "Settings"
            shortcut: "Ctrl+,"
            isDestructive: false
            onTriggered: DesktopActions.openSettings()
        }

        Item {
            objectName: "quitDivider"
            Layout.fillWidth: true
            Layout.preferredHeight: 7

            Rectangle {
                x: 10
                y: 3
                width: parent.width - 20
                height: 1
                color: Theme.separator
                opacity: 0.4
            }
        }

        MenuActionRow {
            objectName: "quitRow"
            Layout.fillWidth: true
            icon: "qrc:/qt/qml/Gaugewell/icons/quit.svg"
            label: "Quit Gaugewell"
            shortcut: "Ctrl+Q"
            isDestructive: true
            onTriggered: DesktopActions.quit()
        }
    }
}
