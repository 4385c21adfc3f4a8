import QtQuick
import Gaugewell
import QtQuick.Layouts

// The percentage, cost and countdown of one window usage, where it is going, the project spending most, its bar
// and its guidance line.
ColumnLayout {
    id: root

    required property var usage

    // Classified by the core; this block never produces `resetting`.
    readonly property int usageState: root.usage.state

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 0

        ColumnLayout {
            Layout.alignment: Qt.AlignLeft | Qt.AlignBottom
            spacing: 1

            RollingNumberText {
                objectName: "percentText"
                Layout.alignment: Qt.AlignLeft
                text: qsTr("%1%").arg(String(root.usage.wholePercent))
                font.family: Theme.roundedFontFamily
                font.pixelSize: 44
                font.weight: Font.Bold
                // Recolouring is immediate; only a new number rolls.
                color: UsageStyle.color(root.usageState)
                Accessible.name: qsTr("%1% of the cap used").arg(String(root.usage.wholePercent))
            }

            Text {
                id: costText
                objectName: "costText"
                Layout.alignment: Qt.AlignLeft
                text: UsageStyle.costText(root.usage.costUSD)
                font.pixelSize: 11
                color: Theme.secondaryLabel
                Accessible.role: Accessible.StaticText
                Accessible.name: costText.text
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignRight | Qt.AlignBottom
            spacing: 1

            RollingNumberText {
                objectName: "countdownText"
                Layout.alignment: Qt.AlignRight
                text: root.usage.formattedTimeUntilReset
                font.family: Theme.roundedFontFamily
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: Theme.primaryLabel
                // Read with its caption: a countdown alone says nothing.
                Accessible.name: qsTr("%1 until reset").arg(root.usage.formattedTimeUntilReset)
            }

            Text {
                objectName: "untilResetText"
                Layout.alignment: Qt.AlignRight
                text: qsTr("until reset")
                font.pixelSize: 11
                color: Theme.secondaryLabel
            }
        }
    }

    // The line stays reserved while there is nothing to forecast, so nothing below it moves when a forecast comes
    // or goes. While the service has stopped the user, it tells when they may go on.
    Text {
        objectName: "forecastText"
        Layout.fillWidth: true
        Layout.preferredHeight: forecastLine.height
        Layout.topMargin: -6
        text: root.usage.forecastText
        font.pixelSize: 11
        color: root.usage.isLimitReached ? UsageStyle.color(UsageStyle.Critical)
             : root.usage.isCapWithinAnHour ? UsageStyle.color(UsageStyle.Warning) : Theme.secondaryLabel
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text

        FontMetrics {
            id: forecastLine
            font.pixelSize: 11
        }
    }

    // The project spending most, while the window holds two or more; its line is reserved as the forecast's is.
    Text {
        objectName: "leadingProjectText"
        Layout.fillWidth: true
        Layout.preferredHeight: forecastLine.height
        Layout.topMargin: -8
        text: root.usage.leadingProjectText
        font.pixelSize: 11
        color: Theme.secondaryLabel
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: root.usage.leadingProjectSpokenText
        Accessible.ignored: text.length === 0
    }

    UsageProgressBar {
        objectName: "progressBar"
        Layout.fillWidth: true
        percent: root.usage.percentUsed
        usageState: root.usageState
    }

    GuidanceTextView {
        objectName: "guidance"
        Layout.fillWidth: true
        usageState: root.usageState
    }
}
