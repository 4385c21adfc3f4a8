#include "app/AppControl.h"
#include "app/AppDelegate.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "platform/linux/PortalColorSchemeSource.h"
#include "platform/linux/X11DesktopShell.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QtQml/QQmlExtensionPlugin>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(GaugewellPlugin)

using namespace gaugewell;

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here: the event loop reads the byte and quits in order.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM (logout, kill) and SIGINT end the process through the same steps as "Quit".
bool quitOnTerminationSignals(QObject* context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t count = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

void printNoSession(const char* reason)
{
    std::fprintf(stderr, "gaugewell: %s; it needs a graphical session (`gaugewell-cli status` works without one)\n",
                 reason);
}

// The panel must be placed and closed on outside presses, which Wayland does not let a client do: on a Wayland
// session with XWayland, run as an X11 client.
bool chooseWindowSystem()
{
    const bool hasX11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool hasWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM");
    if (requested.isEmpty()) {
        if (hasX11) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else if (!hasWayland) {
            printNoSession("no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)");
            return false;
        }
    }
    if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb")) {
        if (!hasX11) {
            printNoSession("no X display (DISPLAY is not set)");
            return false;
        }
        if (!X11DesktopShell::isDisplayReachable()) {
            printNoSession("cannot connect to the X display named by DISPLAY");
            return false;
        }
    }
    return true;
}

// The card and the windows are small and mostly still: Qt Quick's software renderer draws them as fast as a GPU
// would, without loading a GL driver (tens of MiB that would stay for the life of the tray), and with nothing to go
// wrong on hybrid graphics or under XWayland. QT_QUICK_BACKEND still picks another renderer.
void useSoftwareRendererUnlessTold()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace

int main(int argc, char* argv[])
{
    if (!chooseWindowSystem())
        return 1;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gaugewell"));
    QApplication::setOrganizationName(QStringLiteral("Gaugewell"));
    // Task switchers and docks show the settings window as Gaugewell: by the desktop entry, else by this icon.
    QApplication::setDesktopFileName(QStringLiteral("io.github.gaugewell.Gaugewell"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Gaugewell/icons/gaugewell.svg")));
    quitOnTerminationSignals(&app);
    useSoftwareRendererUnlessTold();

    QDBusConnection bus = QDBusConnection::sessionBus();
    AppControl control(bus);
    if (control.claim() == AppControl::Claim::heldByAnother) {
        AppControl::askRunningInstanceToShowPanel(bus);
        return 0;
    }

    X11DesktopShell desktop(bus);
    XdgAutostartLoginItem loginItem;
    FreedesktopNotifier notifier(bus);
    DesktopUrlOpener urlOpener;
    PortalColorSchemeSource colorScheme(bus);
    const AppServices services{desktop, loginItem, notifier, urlOpener, colorScheme};

    AppDelegate delegate(services);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    control.attach(&delegate);
    return QApplication::exec();
}
