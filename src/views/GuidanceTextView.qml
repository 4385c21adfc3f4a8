import QtQuick
import Gaugewell
import QtQuick.Layouts

// A dot in the state's colour and one sentence of advice for the current window.
RowLayout {
    id: root

    required property int usageState

    readonly property string sentence: {
        switch (root.usageState) {
        case UsageStyle.Healthy:
            return "Safe to start medium tasks"
        case UsageStyle.Warning:
            return "Large tasks may hit quota limit"
        case UsageStyle.Critical:
            return "Quota exhaustion likely soon"
        case UsageStyle.Resetting:
            return "Window reset \u2014 good for another session"
        default:
            return "No recent activity"
        }
    }

    spacing: 6

    Rectangle {
        objectName: "guidanceDot"
        Layout.preferredWidth: 7
        Layout.preferredHeight: 7
        Layout.alignment: Qt.AlignVCenter
        radius: 3.5
        color: UsageStyle.color(root.usageState)
    }

    // Takes the rest of the line, so dot and sentence sit at the leading edge: the text itself is the
    // flexible part that a separate zero-length spacer would be.
    Text {
        objectName: "guidanceText"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: root.sentence
        // Wraps onto further lines rather than being cut: never elided.
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.secondaryLabel
        Accessible.role: Accessible.StaticText
        Accessible.name: root.sentence
    }
}
