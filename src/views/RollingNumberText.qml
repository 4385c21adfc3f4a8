import QtQuick
import Gaugewell

// A text whose changed characters roll upwards to their new value while unchanged ones stay put; the
// characters are matched from the trailing end, so "9%" to "10%" rolls the 9 and brings in the 1.
Item {
    id: root

    property string text
    property font font
    property color color
    property int duration: 300
    // False for a text that changes in place without rolling.
    property bool rolls: true
    // Gives every digit the width of the widest one, so a changing number keeps its length.
    property bool monospacedDigits: false
    // The curve of an ease-in-out timing function: cubic Bézier (0.42, 0) (0.58, 1).
    property var easingCurve: [0.42, 0, 0.58, 1, 1, 1]

    property bool _ready: false

    implicitWidth: glyphRow.implicitWidth
    implicitHeight: metrics.height

    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    onTextChanged: root._sync(root._ready && root.rolls)
    Component.onCompleted: {
        root._sync(false)
        root._ready = true
    }

    function _sync(animated) {
        const target = root.text
        while (glyphs.count > target.length)
            glyphs.remove(0)
        while (glyphs.count < target.length)
            glyphs.insert(0, { "character": "", "animated": false })
        for (let i = 0; i < target.length; ++i) {
            if (glyphs.get(i).character !== target[i]) {
                glyphs.setProperty(i, "animated", animated)
                glyphs.setProperty(i, "character", target[i])
            }
        }
    }

    FontMetrics {
        id: metrics
        font: root.font

        readonly property real digitWidth: {
            let widest = 0
            for (let digit = 0; digit <= 9; ++digit)
                widest = Math.max(widest, metrics.advanceWidth(String(digit)))
            return widest
        }
    }

    ListModel {
        id: glyphs
    }

    Row {
        id: glyphRow

        Repeater {
            model: glyphs

            delegate: Item {
                id: glyph

                required property string character
                required property bool animated
                // What the slot shows once settled, and what it rolls away from.
                property string current: ""
                property string previous: ""
                property real progress: 1

                readonly property real outgoingWidth: glyph.slotWidth(glyph.previous, outgoingText.implicitWidth)
                readonly property real incomingWidth: glyph.slotWidth(glyph.current, incomingText.implicitWidth)

                width: glyph.outgoingWidth + (glyph.incomingWidth - glyph.outgoingWidth) * glyph.progress
                height: metrics.height
                clip: glyph.progress < 1

                onCharacterChanged: {
                    roll.stop()
                    glyph.previous = glyph.current
                    glyph.current = glyph.character
                    if (glyph.animated) {
                        glyph.progress = 0
                        roll.start()
                    } else {
                        glyph.progress = 1
                    }
                }

                function slotWidth(character, naturalWidth) {
                    return root.monospacedDigits && character >= "0" && character <= "9" ? metrics.digitWidth : naturalWidth
                }

                NumberAnimation {
                    id: roll
                    target: glyph
                    property: "progress"
                    from: 0
                    to: 1
                    duration: root.duration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: root.easingCurve
                }

                Text {
                    id: outgoingText
                    text: glyph.previous
                    x: (glyph.outgoingWidth - implicitWidth) / 2
                    font: root.font
                    color: root.color
                    y: -glyph.height * glyph.progress
                    opacity: 1 - glyph.progress
                    visible: glyph.progress < 1
                }

                Text {
                    id: incomingText
                    text: glyph.current
                    x: (glyph.incomingWidth - implicitWidth) / 2
                    font: root.font
                    color: root.color
                    y: glyph.height * (1 - glyph.progress)
                    opacity: glyph.progress
                }
            }
        }
    }
}
