import QtQuick
import Gaugewell
import QtQuick.Window

// The History window. It reads the logs' past only while shown; Esc or Ctrl+W closes it.
Window {
    id: window

    required property HistoryModel model

    title: view.title
    width: 860
    height: 460
    minimumWidth: 780
    minimumHeight: 420
    color: Theme.background
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText

    // Closing a window does not always report it hidden: both end the reading.
    onVisibleChanged: window.model.active = window.visible
    onClosing: window.model.active = false

    HistoryView {
        id: view
        objectName: "historyView"
        anchors.fill: parent
        model: window.model
        focus: true
        Keys.onPressed: (event) => {
            const isCtrlW = event.key === Qt.Key_W && event.modifiers === Qt.ControlModifier
            if (event.key !== Qt.Key_Escape && !isCtrlW)
                return
            event.accepted = true
            window.close()
        }
    }
}
