#include "platform/linux/X11DesktopShell.h"

#include "platform/linux/TrayStatusItem.h"
#include "platform/linux/XInputPressMonitor.h"

#include <QGuiApplication>
#include <QPointer>

// Xlib last: its macros (None, Bool, Status, …) would clash with Qt's names.
#include <X11/Xlib.h>

namespace gaugewell {

struct X11DesktopShell::Connection
{
    ::Display* display = nullptr;

    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

namespace {

// A monitor that passes on the presses of the shell's one XInput connection while it lives. Callers may make
// and drop one per opened panel, even in bursts, without opening X connections.
class SharedPressMonitor : public PointerPressMonitor
{
public:
    explicit SharedPressMonitor(XInputPressMonitor& source) : m_source(&source)
    {
        connect(&source, &PointerPressMonitor::pressed, this, &PointerPressMonitor::pressed);
        source.addListener();
    }
    ~SharedPressMonitor() override
    {
        if (m_source)
            m_source->removeListener();
    }

private:
    QPointer<XInputPressMonitor> m_source;
};

} // namespace

X11DesktopShell::X11DesktopShell(QDBusConnection bus) : m_bus(std::move(bus)), m_x11(std::make_unique<Connection>())
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_x11->display = XOpenDisplay(nullptr);
}

X11DesktopShell::~X11DesktopShell() = default;

bool X11DesktopShell::isDisplayReachable()
{
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

std::unique_ptr<StatusItem> X11DesktopShell::createStatusItem()
{
    return std::make_unique<TrayStatusItem>(m_bus);
}

std::unique_ptr<PointerPressMonitor> X11DesktopShell::monitorPointerPresses()
{
    if (!m_x11->display)
        return nullptr;
    if (!m_presses)
        m_presses = std::make_unique<XInputPressMonitor>();
    if (!m_presses->isActive())
        return nullptr;
    return std::make_unique<SharedPressMonitor>(*m_presses);
}

bool X11DesktopShell::isCompositing() const
{
    // Wayland sessions always composite; on X11 a compositing manager owns _NET_WM_CM_S<screen>.
    if (!m_x11->display)
        return QGuiApplication::platformName() != QLatin1String("offscreen");
    ::Display* display = m_x11->display;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(XDefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != 0;
}

std::optional<QRect> X11DesktopShell::topLevelWindowAt(const QPoint& point) const
{
    if (!m_x11->display)
        return std::nullopt;
    ::Display* display = m_x11->display;
    const Window root = XDefaultRootWindow(display);
    const qreal ratio = qGuiApp->devicePixelRatio();
    const QPoint device = (QPointF(point) * ratio).toPoint();
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, root, root, device.x(), device.y(), &x, &y, &child) || child == 0)
        return std::nullopt;
    // The child of the root under the point is a top-level window or the frame the window manager put around one.
    Window geometryRoot = 0;
    int left = 0;
    int top = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (!XGetGeometry(display, child, &geometryRoot, &left, &top, &width, &height, &border, &depth))
        return std::nullopt;
    const QRectF rect(left, top, width + 2 * border, height + 2 * border);
    return QRectF(rect.topLeft() / ratio, rect.size() / ratio).toRect();
}

bool X11DesktopShell::isNestedInWayland() const
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

} // namespace gaugewell
