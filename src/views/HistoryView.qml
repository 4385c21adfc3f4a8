import QtQuick
import Gaugewell
import QtQuick.Controls
import QtQuick.Layouts

// The window's past: a chart of its share of the cap over the last 24 hours or 7 days, with markers where the
// service's limit messages came and a cursor the pointer and the arrow keys move, a summary in words, a bar for each
// of the last 7 days, and beside them where the money of the current window and of the shown span went, by project
// or by model.
Item {
    id: root

    required property HistoryModel model

    readonly property string title: qsTr("Gaugewell Usage History")
    // Across the chart's span, 0…1; below 0 while no cursor is shown.
    property real cursorFraction: -1
    // What "Where it went" groups by: "projects" or "models".
    property string sharesKind: "projects"

    implicitWidth: 860
    implicitHeight: 460

    // The cursor's keyboard step: a quarter hour over a day, an hour over a week.
    function moveCursor(direction) {
        const step = root.model.spanHours > 24 ? 1 / 168 : 1 / 96
        const from = root.cursorFraction < 0 ? 1 : root.cursorFraction
        root.cursorFraction = Math.min(1, Math.max(0, from + direction * step))
    }

    // One side of the span switch: a rounded segment, filled while chosen.
    component SpanOption: AbstractButton {
        id: option

        checkable: true
        autoExclusive: true
        focusPolicy: Qt.StrongFocus
        implicitWidth: label.implicitWidth + 24
        implicitHeight: 26
        Accessible.role: Accessible.RadioButton
        Accessible.name: option.text

        contentItem: Text {
            id: label
            text: option.text
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: option.checked ? Theme.palette.highlightedText : Theme.primaryLabel
        }

        background: Rectangle {
            radius: 6
            color: option.checked ? Theme.palette.highlight : Theme.withAlpha(Theme.primary, option.hovered ? 0.12 : 0.07)
            border.width: option.visualFocus ? 2 : 0
            border.color: Theme.focusRing
        }
    }

    // One list of "Where it went": a heading with the scope's cost, then a bar per project or model with its cost and
    // share.
    component ShareList: ColumnLayout {
        id: list

        required property var shares
        readonly property var bars: (list.shares[root.sharesKind] || [])
        readonly property int rowHeight: 17

        spacing: 4
        Accessible.role: Accessible.List
        Accessible.name: qsTr("%1, by %2").arg(list.shares.title || "")
                                          .arg(root.sharesKind === "projects" ? qsTr("project") : qsTr("model"))

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: list.shares.title || ""
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.secondaryLabel
            }

            Text {
                text: list.shares.costText || ""
                font.pixelSize: 11
                color: Theme.secondaryLabel
            }
        }

        Text {
            objectName: "nothingSpent"
            visible: list.bars.length === 0
            text: root.model.isLoading ? "" : qsTr("Nothing spent")
            font.pixelSize: 11
            color: Theme.tertiaryLabel
        }

        Repeater {
            model: list.bars

            RowLayout {
                id: shareBar

                required property var modelData

                objectName: "shareBar"
                Layout.fillWidth: true
                Layout.preferredHeight: list.rowHeight
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: shareBar.modelData.accessibleText

                Text {
                    Layout.preferredWidth: 96
                    text: shareBar.modelData.name
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.primaryLabel
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 8

                    Rectangle {
                        anchors.fill: parent
                        radius: 3
                        color: Theme.withAlpha(Theme.primary, 0.06)
                    }

                    Rectangle {
                        objectName: "shareFill"
                        width: Math.max(shareBar.modelData.share > 0 ? 2 : 0, parent.width * shareBar.modelData.share)
                        height: parent.height
                        radius: 3
                        color: Theme.palette.highlight
                    }
                }

                Text {
                    Layout.preferredWidth: 48
                    horizontalAlignment: Text.AlignRight
                    text: shareBar.modelData.costText
                    font.pixelSize: 11
                    color: Theme.primaryLabel
                }

                Text {
                    Layout.preferredWidth: 34
                    horizontalAlignment: Text.AlignRight
                    text: shareBar.modelData.shareText
                    font.pixelSize: 11
                    color: Theme.secondaryLabel
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Text {
                objectName: "heading"
                Layout.fillWidth: true
                text: qsTr("Usage History")
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.primaryLabel
            }

            BusyIndicator {
                objectName: "busyIndicator"
                implicitWidth: 22
                implicitHeight: 22
                running: root.model.isLoading
                visible: running
                Accessible.name: qsTr("Reading the logs")
            }

            SpanOption {
                objectName: "daySpan"
                text: qsTr("24 hours")
                checked: root.model.spanHours === 24
                onClicked: root.model.spanHours = 24
            }

            SpanOption {
                objectName: "weekSpan"
                text: qsTr("7 days")
                checked: root.model.spanHours === 168
                onClicked: root.model.spanHours = 168
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 20

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                // Its own texts would ask for more; the side column keeps its width.
                Layout.preferredWidth: 480
                spacing: 10

                WindowChart {
                    id: chart
                    objectName: "chart"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 190
                    model: root.model
                    cursorFraction: root.cursorFraction
                    labelColor: Theme.secondaryLabel
                    gridColor: Theme.withAlpha(Theme.primary, 0.25)
                    activeFocusOnTab: true
                    focus: true
                    Accessible.role: Accessible.Chart
                    Accessible.name: qsTr("Window over time")
                    Accessible.description: root.model.summary
                    Keys.onLeftPressed: root.moveCursor(-1)
                    Keys.onRightPressed: root.moveCursor(1)

                    HoverHandler {
                        id: hover
                        onPointChanged: {
                            if (hover.hovered)
                                root.cursorFraction = chart.fractionAt(hover.point.position.x)
                        }
                    }

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -3
                        radius: 6
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.focusRing
                        visible: chart.activeFocus
                    }
                }

                // The cursor's line keeps its place whether or not a cursor is shown.
                Text {
                    objectName: "cursorText"
                    Layout.fillWidth: true
                    Layout.preferredHeight: cursorLine.height
                    text: {
                        root.model.days // read again with each new history
                        return root.cursorFraction >= 0 ? root.model.cursorText(root.cursorFraction)
                                                        : qsTr("Point at the chart, or use the arrow keys")
                    }
                    font.pixelSize: 12
                    color: root.cursorFraction >= 0 ? Theme.primaryLabel : Theme.tertiaryLabel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text

                    FontMetrics {
                        id: cursorLine
                        font.pixelSize: 12
                    }
                }

                Text {
                    objectName: "summaryText"
                    Layout.fillWidth: true
                    text: root.model.summary
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.secondaryLabel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                RowLayout {
                    objectName: "dayBars"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 8

                    Repeater {
                        model: root.model.days

                        ColumnLayout {
                            id: day

                            required property var modelData

                            objectName: "dayBar"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            spacing: 2
                            Accessible.role: Accessible.StaticText
                            Accessible.name: day.modelData.accessibleText

                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: day.modelData.peakText.split(" ")[0]
                                font.pixelSize: 10
                                color: Theme.secondaryLabel
                            }

                            Item {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.minimumHeight: 30

                                Rectangle {
                                    anchors.fill: parent
                                    radius: 4
                                    color: Theme.withAlpha(Theme.primary, 0.06)
                                }

                                Rectangle {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    height: Math.max(day.modelData.peakPercent > 0 ? 2 : 0, parent.height * day.modelData.peakPercent)
                                    radius: 4
                                    color: UsageStyle.color(day.modelData.state)
                                }
                            }

                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: day.modelData.weekday + " " + day.modelData.dateText
                                font.pixelSize: 10
                                color: Theme.primaryLabel
                            }

                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: day.modelData.costText
                                font.pixelSize: 10
                                color: Theme.secondaryLabel
                            }

                            // The service's limit messages of the day, as the chart marks them.
                            Text {
                                objectName: "dayLimits"
                                Layout.alignment: Qt.AlignHCenter
                                text: day.modelData.limitText
                                visible: text !== ""
                                font.pixelSize: 10
                                color: UsageStyle.color(UsageStyle.Critical)
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "whereItWent"
                Layout.preferredWidth: 290
                Layout.minimumWidth: 290
                Layout.maximumWidth: 290
                Layout.fillHeight: true
                spacing: 14

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    Text {
                        objectName: "whereItWentHeading"
                        Layout.fillWidth: true
                        text: qsTr("Where it went")
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.primaryLabel
                    }

                    SpanOption {
                        objectName: "byProject"
                        text: qsTr("Projects")
                        checked: root.sharesKind === "projects"
                        onClicked: root.sharesKind = "projects"
                    }

                    SpanOption {
                        objectName: "byModel"
                        text: qsTr("Models")
                        checked: root.sharesKind === "models"
                        onClicked: root.sharesKind = "models"
                    }
                }

                ShareList {
                    objectName: "windowShares"
                    Layout.fillWidth: true
                    shares: root.model.windowShares
                }

                ShareList {
                    objectName: "spanShares"
                    Layout.fillWidth: true
                    shares: root.model.spanShares
                }

                Item {
                    Layout.fillHeight: true
                }
            }
        }
    }
}
