import QtQuick
import Gaugewell
import QtQuick.Controls
import QtQuick.Layouts

// The settings form: the session cost cap, usage warnings and launch at login. Every control writes
// straight into the settings store; there is nothing to confirm or cancel.
Item {
    id: root

    // The settings store: costCapUSD, notificationsEnabled and launchAtLogin, each with a change signal.
    required property QtObject settings
    // Why the prices file is ignored; empty while it is used or there is none.
    property string ignoredPricesReason: ""
    // The usage engine, whose limit messages may suggest a cap; none leaves the suggestion out.
    property QtObject engine: null

    readonly property string title: qsTr("Gaugewell Settings")
    readonly property string capSuggestionText: root.engine ? root.engine.usage.capSuggestionText : ""
    readonly property real suggestedCapUSD: root.engine ? root.engine.usage.suggestedCapUSD : 0

    implicitWidth: 400
    // The form's own height, and room for the prices line and the cap's suggestion while they show.
    implicitHeight: 340 + (pricesNote.visible ? pricesNote.implicitHeight + 8 : 0) +
                    (capSuggestion.visible ? capSuggestion.implicitHeight + 8 : 0)

    // The slider only yields steps, but from + range × position can miss a half by a rounding error; the
    // store gets the exact step value.
    function stepValue(value) {
        return 5 + Math.round((value - 5) * 2) / 2
    }

    // An on/off switch as current desktops draw one: a rounded track with a round knob, ringed while it has
    // the keyboard focus.
    component RoundSwitch: Switch {
        id: control

        // Assistive tools turn a switch by its Toggle or Press action, which Qt Quick carries out without
        // toggled(), so the setting would not follow: both turn it as a click does.
        function turnLikeAClick() {
            control.toggle()
            control.toggled()
        }
        Accessible.onToggleAction: control.turnLikeAClick()
        Accessible.onPressAction: control.turnLikeAClick()

        indicator: Item {
            implicitWidth: 40
            implicitHeight: 24
            x: control.leftPadding + control.availableWidth - width
            y: control.topPadding + (control.availableHeight - height) / 2

            Rectangle {
                objectName: "focusRing"
                anchors.fill: parent
                radius: height / 2
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
                visible: control.visualFocus
            }

            Rectangle {
                objectName: "track"
                anchors.fill: parent
                anchors.margins: 3
                radius: height / 2
                color: control.checked ? Theme.palette.highlight : Theme.withAlpha(Theme.primary, Theme.isDark ? 0.25 : 0.18)
            }

            Rectangle {
                objectName: "knob"
                width: 14
                height: 14
                radius: 7
                x: control.checked ? parent.width - width - 5 : 5
                anchors.verticalCenter: parent.verticalCenter
                color: "white"
                border.width: 1
                border.color: Theme.withAlpha("black", 0.12)

                Behavior on x {
                    NumberAnimation { duration: 120 }
                }
            }
        }
    }

    component Section: ColumnLayout {
        id: section

        required property string title
        default property alias content: sectionContent.data

        Layout.fillWidth: true
        spacing: 6

        Label {
            Layout.leftMargin: 4
            text: section.title
            font.weight: Font.DemiBold
            color: Theme.secondaryLabel
        }

        ContinuousRoundedRectangle {
            Layout.fillWidth: true
            implicitHeight: sectionContent.implicitHeight + 20
            radius: 8
            // A group stands out from the window: the palette's base in a light theme, a lighter tint in a dark one.
            color: Theme.isDark ? Theme.withAlpha(Theme.primary, 0.06) : Theme.palette.base
            borderColor: Theme.withAlpha(Theme.primary, Theme.isDark ? 0.1 : 0.09)

            ColumnLayout {
                id: sectionContent
                anchors.fill: parent
                anchors.margins: 10
                anchors.leftMargin: 12
                anchors.rightMargin: 12
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12

        Section {
            objectName: "usageWindowSection"
            title: qsTr("Usage Window")

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true

                    Label {
                        id: capTitle
                        objectName: "capTitle"
                        text: qsTr("Session cost cap")
                        color: Theme.primaryLabel
                    }

                    Item {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 8
                    }

                    RollingNumberText {
                        objectName: "capText"
                        text: UsageStyle.capText(root.settings.costCapUSD)
                        rolls: false
                        monospacedDigits: true
                        font: Qt.application.font
                        color: Theme.secondaryLabel
                    }
                }

                Slider {
                    id: capSlider
                    objectName: "capSlider"
                    Layout.fillWidth: true
                    background: Item {
                        x: capSlider.leftPadding
                        y: capSlider.topPadding + (capSlider.availableHeight - height) / 2
                        implicitWidth: 200
                        implicitHeight: 4
                        width: capSlider.availableWidth
                        height: implicitHeight

                        Rectangle {
                            anchors.fill: parent
                            radius: 2
                            color: Theme.withAlpha(Theme.primary, Theme.isDark ? 0.25 : 0.18)
                        }

                        Rectangle {
                            width: capSlider.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: Theme.palette.highlight
                        }
                    }
                    handle: Item {
                        objectName: "capKnob"
                        x: capSlider.leftPadding + capSlider.visualPosition * (capSlider.availableWidth - width)
                        y: capSlider.topPadding + (capSlider.availableHeight - height) / 2
                        implicitWidth: 24
                        implicitHeight: 24

                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            radius: width / 2
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.focusRing
                            visible: capSlider.visualFocus
                        }

                        Rectangle {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            radius: 9
                            color: "white"
                            border.width: 1
                            border.color: Theme.withAlpha("black", capSlider.pressed ? 0.3 : 0.18)
                        }
                    }
                    from: 5
                    to: 50
                    stepSize: 0.5
                    snapMode: Slider.SnapAlways
                    live: true
                    // Shows the stored cap; a cap outside 5…50 puts the knob at the nearer end, and nothing
                    // is written back until the user moves it.
                    value: root.settings.costCapUSD
                    // The names Qt Quick reads the accessible range from.
                    readonly property real minimumValue: capSlider.from
                    readonly property real maximumValue: capSlider.to
                    Accessible.name: qsTr("Session cost cap")
                    Accessible.description: UsageStyle.capText(root.settings.costCapUSD)
                    onMoved: root.settings.costCapUSD = root.stepValue(capSlider.value)
                }

                // What the service's own limit messages say of the cap, with a button that takes their suggestion.
                RowLayout {
                    id: capSuggestion
                    objectName: "capSuggestion"
                    Layout.fillWidth: true
                    visible: root.capSuggestionText !== "" && root.suggestedCapUSD > 0
                    spacing: 8

                    Label {
                        objectName: "capSuggestionText"
                        Layout.fillWidth: true
                        text: root.capSuggestionText
                        wrapMode: Text.Wrap
                        font.pixelSize: Math.round(capTitle.fontInfo.pixelSize * 0.85)
                        color: Theme.primaryLabel
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Button {
                        id: useSuggestion
                        objectName: "useSuggestedCap"
                        text: qsTr("Use $%1").arg(root.suggestedCapUSD.toFixed(2))
                        Accessible.name: text
                        Accessible.description: root.capSuggestionText
                        onClicked: root.settings.costCapUSD = root.suggestedCapUSD
                    }
                }

                Label {
                    objectName: "capExplanation"
                    Layout.fillWidth: true
                    // A word joiner after the slash keeps "/usage" whole when the sentence wraps.
                    text: qsTr("Gaugewell tracks cost (not tokens), matching Claude Code's /usage output. Default $13.60 is derived from observed usage at 20% of session cap.").replace("/", "/\u2060")
                    wrapMode: Text.Wrap
                    // The caption style: a step below the body text of the desktop's font.
                    font.pixelSize: Math.round(capTitle.fontInfo.pixelSize * 0.85)
                    color: Theme.secondaryLabel
                }

                // Every cost shown depends on the prices: a prices file that is ignored must not go unnoticed.
                Label {
                    id: pricesNote
                    objectName: "pricesNote"
                    Layout.fillWidth: true
                    visible: root.ignoredPricesReason !== ""
                    text: qsTr("Prices file ignored: %1").arg(root.ignoredPricesReason)
                    wrapMode: Text.Wrap
                    font.pixelSize: Math.round(capTitle.fontInfo.pixelSize * 0.85)
                    color: Theme.primaryLabel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: pricesNote.text
                }
            }
        }

        Section {
            objectName: "notificationsSection"
            title: qsTr("Notifications")

            RowLayout {
                Layout.fillWidth: true

                Label {
                    text: qsTr("Enable usage warnings")
                    color: Theme.primaryLabel
                }

                Item {
                    Layout.fillWidth: true
                }

                RoundSwitch {
                    id: warningsSwitch
                    objectName: "warningsSwitch"
                    checked: root.settings.notificationsEnabled
                    Accessible.name: qsTr("Enable usage warnings")
                    onToggled: root.settings.notificationsEnabled = warningsSwitch.checked
                }
            }
        }

        Section {
            objectName: "systemSection"
            title: qsTr("System")

            RowLayout {
                Layout.fillWidth: true

                Label {
                    text: qsTr("Launch at login")
                    color: Theme.primaryLabel
                }

                Item {
                    Layout.fillWidth: true
                }

                RoundSwitch {
                    id: launchSwitch
                    objectName: "launchSwitch"
                    checked: root.settings.launchAtLogin
                    Accessible.name: qsTr("Launch at login")
                    onToggled: root.settings.launchAtLogin = launchSwitch.checked
                }
            }
        }
    }
}
