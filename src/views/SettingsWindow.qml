import QtQuick
import Gaugewell
import QtQuick.Window

// The settings window: the settings form at its fixed size, 400 × 340 unless a line about the prices file or the
// cap's suggestion shows. Esc or Ctrl+W closes it.
Window {
    id: window

    required property QtObject settings
    // The usage engine, for the prices file's state and the cap its limit messages suggest; none leaves those
    // lines out.
    property QtObject engine: null

    title: form.title
    width: 400
    height: form.implicitHeight
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: form.implicitHeight
    maximumHeight: form.implicitHeight
    color: Theme.background
    // The controls take the style's own palette unless told; they follow the same palette as the labels.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow

    SettingsView {
        id: form
        objectName: "settingsView"
        anchors.fill: parent
        settings: window.settings
        ignoredPricesReason: window.engine ? window.engine.ignoredPricesReason : ""
        engine: window.engine
        // Keys the controls leave alone come up to the form, so they work whichever control has the focus.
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
