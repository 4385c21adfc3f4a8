#include "platform/linux/XInputPressMonitor.h"

#include <QGuiApplication>
#include <QPointer>

// Xlib last: its macros (None, Bool, Status, …) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace gaugewell {

struct XInputPressMonitor::XConnection
{
    ::Display* display = nullptr;
    int opcode = 0;

    ~XConnection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

XInputPressMonitor::XInputPressMonitor() : m_x11(std::make_unique<XConnection>())
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    m_x11->display = display;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &m_x11->opcode, &firstEvent, &firstError))
        return;
    // 2.2 asks for raw events even while another client holds a grab (a menu, a drag).
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != 0 || (major == 2 && minor < 1))
        return;

    m_notifier = std::make_unique<QSocketNotifier>(XConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInputPressMonitor::readEvents);
}

XInputPressMonitor::~XInputPressMonitor() = default;

void XInputPressMonitor::addListener()
{
    if (m_listeners++ == 0)
        selectPresses(true);
}

void XInputPressMonitor::removeListener()
{
    if (m_listeners > 0 && --m_listeners == 0)
        selectPresses(false);
}

void XInputPressMonitor::selectPresses(bool isWanted)
{
    if (!isActive())
        return;
    unsigned char bits[XIMaskLen(XI_RawButtonPress)] = {};
    if (isWanted)
        bits[XI_RawButtonPress >> 3] |= static_cast<unsigned char>(1 << (XI_RawButtonPress & 7));
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(m_x11->display, XDefaultRootWindow(m_x11->display), &mask, 1);
    XFlush(m_x11->display);
}

void XInputPressMonitor::readEvents()
{
    ::Display* display = m_x11->display;
    // XPending also reads what the socket holds, so the loop drains Xlib's queue as well as the socket.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != m_x11->opcode || !XGetEventData(display, &cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        // Buttons 1 and 3 are the left and right buttons; 4 to 7 are wheel steps, not presses.
        const bool isPress = cookie.evtype == XI_RawButtonPress && (raw->detail == 1 || raw->detail == 3);
        const quint64 timestamp = raw->time;
        XFreeEventData(display, &cookie);
        // Presses already on their way when the last listener left are dropped.
        if (!isPress || m_listeners == 0)
            continue;
        // Raw events carry no position: ask where the pointer is now, a moment after the press.
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(display, XDefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                           &buttons))
            continue;
        const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        // A receiver may destroy the monitor (closing the panel ends the watch): stop reading then.
        const QPointer<XInputPressMonitor> self(this);
        Q_EMIT pressed((QPointF(rootX, rootY) / ratio).toPoint(), timestamp);
        if (!self)
            return;
    }
}

} // namespace gaugewell
