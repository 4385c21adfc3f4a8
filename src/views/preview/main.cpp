// gaugewell-preview: renders the popover card and the settings window to PNG files with the offscreen
// platform, for the documentation and for looking at changes without a desktop.

#include "core/UsageCalculator.h"
#include "views/CardShadow.h"
#include "views/HistoryModel.h"
#include "views/ThemePalette.h"
#include "views/preview/PreviewHistory.h"
#include "views/preview/PreviewSources.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSharedPointer>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

// Refers to the statically linked QML plugin so that the linker keeps it. The macro declares a
// global symbol and therefore stands outside the namespace.
Q_IMPORT_QML_PLUGIN(GaugewellPlugin)

namespace gaugewell {
namespace {

// One row of the documentation set. renderAll fills the rows by position, so the order of the
// fields matters; trailing ones may be left out and then stay unset.
struct UsageCase
{
    const char* name;
    // A fraction of the cap, 0.42 for 42 %.
    double percentUsed;
    double costUSD;
    double secondsUntilReset;
    bool isActive;
    std::optional<double> secondsToCap = std::nullopt;
    std::optional<double> peakPercent = std::nullopt;
    std::optional<LeadingProject> leadingProject = std::nullopt;
};

// Copies the two optional values as they are, so a case without them yields a forecast without
// them.
UsageForecast makeForecast(const UsageCase& c)
{
    UsageForecast forecast;
    forecast.secondsToCap = c.secondsToCap;
    forecast.peakPercent = c.peakPercent;
    return forecast;
}

// Starts from an empty window at the current time and overwrites four fields; the rest stay as
// WindowUsage::empty sets them. Share and cost are not checked against each other, so the caller
// has to pass a matching pair.
WindowUsage makeUsage(double percentUsed, double costUSD, double secondsUntilReset, bool isActive)
{
    WindowUsage usage = WindowUsage::empty(currentTime());
    usage.percentUsed = percentUsed;
    usage.costUSD = costUSD;
    usage.secondsUntilReset = secondsUntilReset;
    usage.isActive = isActive;
    return usage;
}

// Loads the QML views on one shared engine and turns them into images. Every render method builds
// its own data object and view, lets the view settle, and grabs it. Failure is reported as a null
// image, which save turns into an error. The data objects are declared before the views bound to
// them, so they are destroyed after them.
class Renderer
{
public:
    // The module lives in the resources under this path; without it, imports of the module by name
    // might not resolve.
    Renderer() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    /// The card for `usage` as the tray shows it where a compositor runs: with its shadow, on transparency.
    QImage renderPopover(const WindowUsage& usage, const UsageForecast& forecast = {},
                         std::optional<LeadingProject> leadingProject = std::nullopt)
    {
        // Declared before the card, whose `engine` property points at it, so that it outlives the
        // card.
        PreviewUsageSource source(usage, forecast, std::move(leadingProject));
        QQuickWindow window;
        window.setColor(Qt::transparent);
        std::unique_ptr<QQuickItem> card(createItem(QStringLiteral("PopoverView.qml"),
                                                    {{QStringLiteral("engine"), QVariant::fromValue<QObject*>(&source)},
                                                     {QStringLiteral("shadowMargin"), CardShadow::extent}}));
        if (!card)
            return {};
        // This sets only the visual parent. The unique_ptr still owns the card and, being declared
        // after the window, deletes it before the window goes.
        card->setParentItem(window.contentItem());
        window.resize(qRound(card->width()), qRound(card->height()));
        window.show();
        settle();
        // The item's own grab keeps what the rounded card leaves out transparent; a window grab on the
        // offscreen platform has no alpha channel.
        const qreal scale = window.effectiveDevicePixelRatio();
        // The target size is in device pixels: a card of 300 by 200 at scale 2 is grabbed as 600
        // by 400. Without it the picture would not be sure to have the full density.
        QSharedPointer<QQuickItemGrabResult> result =
            card->grabToImage(QSize(qRound(card->width() * scale), qRound(card->height() * scale)));
        if (!result)
            return {};
        // The grab finishes only as the scene graph renders a frame, so a local event loop waits
        // for it.
        QEventLoop loop;
        QObject::connect(result.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
        // Ends the wait after ten seconds if `ready` never comes; the image is then null and save
        // reports the failure.
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        QImage image = result->image();
        // Records the density, so that the image keeps the card's logical size.
        image.setDevicePixelRatio(scale);
        return image;
    }

    /// The History window over a sample week ending this afternoon, showing the last `spanHours`.
    QImage renderHistory(int spanHours)
    {
        using namespace std::chrono;
        HistoryModel model;
        // Today at 17 hours past local midnight, whatever the time of the run. The sample sessions
        // begin 10 hours into each day and their last reply comes 327 minutes later, at 15:27 on
        // an ordinary day, so today's session lies wholly before `now`.
        PreviewHistory preview =
            previewHistory(LocalCalendar::dayStart(LocalCalendar::localDate(currentTime())) + hours{17});
        // The model gets no engine and is never made active: the history is handed in directly,
        // and isLoading stays false.
        model.setHistory(std::move(preview.history), std::move(preview.replies));
        model.setSpanHours(spanHours);
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Gaugewell/HistoryWindow.qml")));
        if (!isReady(component))
            return {};
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}));
        // A null object also ends up in the branch below, since qobject_cast passes null through.
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return {};
        }
        return grab(*window);
    }

    QImage renderSettings()
    {
        // Outlives the window declared below, which reads and may write its properties.
        PreviewSettings settings;
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Gaugewell/SettingsWindow.qml")));
        if (!isReady(component))
            return {};
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(&settings)}}));
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return {};
        }
        return grab(*window);
    }

private:
    // Creates the root item of a file in the QML module. The item comes back without a parent, so
    // the caller owns it; null means that the error was already printed.
    QQuickItem* createItem(const QString& file, const QVariantMap& properties)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Gaugewell/") + file));
        if (!isReady(component))
            return nullptr;
        QObject* object = component.createWithInitialProperties(properties);
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            // An object that is not an item would have no owner after this; deleting null does
            // nothing.
            delete object;
        }
        return item;
    }

    // Qt 6.4 crashes when a component that failed to load is asked for an object.
    static bool isReady(const QQmlComponent& component)
    {
        // Anything but the ready state counts as failure, a component still loading included.
        if (component.isReady())
            return true;
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return false;
    }

    // Lets the layouts settle before a frame is taken.
    static void settle()
    {
        // Handling one round of events can post further ones, such as a new layout pass, hence
        // several rounds.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // For views that are windows themselves and need no transparency, so that the plain window
    // grab is enough, unlike for the card.
    static QImage grab(QQuickWindow& window)
    {
        window.show();
        settle();
        return window.grabWindow();
    }

    QQmlEngine m_engine;
};

// Writes the image in the format that the path's suffix names. A written path goes to stdout and a
// failure to stderr, so a script can read the list of files. The folder must exist, as
// QImage::save does not create it.
bool save(const QImage& image, const QString& path)
{
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Writes eight pictures for one theme: five cards, the settings window, and the history over a day
// and over a week. The result is the process's exit code.
int renderAll(Renderer& renderer, const QString& directory, bool isDark)
{
    // Costs and shares match a cap of $13.60, the one the settings and history samples use: 5.71 /
    // 13.60 is 0.42 and 12.92 / 13.60 is 0.95. The last case shows a high share without recent
    // activity.
    const UsageCase cases[] = {
        {"empty", 0.0, 0.0, 18000, false},
        {"healthy", 0.42, 5.71, 8040, true, std::nullopt, 0.64, LeadingProject{"gaugewell", 2.4, 0.58}},
        {"warning", 0.78, 10.61, 5370, true, 2700.0, std::nullopt, LeadingProject{"website", 6.15, 0.47}},
        {"critical", 0.93, 12.65, 2280, true, 720.0, std::nullopt, LeadingProject{"gaugewell", 9.8, 0.71}},
        {"idle95", 0.95, 12.92, 11100, false, std::nullopt, std::nullopt,
         LeadingProject{"gaugewell", std::nullopt, 0.62}},
    };
    const QString theme = isDark ? QStringLiteral("dark") : QStringLiteral("light");
    bool ok = true;
    for (const UsageCase& c : cases) {
        const QImage image = renderer.renderPopover(
            makeUsage(c.percentUsed, c.costUSD, c.secondsUntilReset, c.isActive), makeForecast(c), c.leadingProject);
        // `&=` rather than a return, so that one failed picture does not keep the others from
        // being written. The healthy case in the dark theme becomes popover-healthy-dark.png.
        ok &= save(image,
                   QDir(directory).filePath(QStringLiteral("popover-%1-%2.png").arg(QLatin1String(c.name), theme)));
    }
    ok &= save(renderer.renderSettings(), QDir(directory).filePath(QStringLiteral("settings-%1.png").arg(theme)));
    ok &= save(renderer.renderHistory(24), QDir(directory).filePath(QStringLiteral("history-day-%1.png").arg(theme)));
    ok &= save(renderer.renderHistory(168), QDir(directory).filePath(QStringLiteral("history-week-%1.png").arg(theme)));
    return ok ? 0 : 1;
}

} // namespace
} // namespace gaugewell

// Exits with 0 when the pictures were written, 1 when one failed, and 2 for an unusable theme or
// number.
int main(int argc, char* argv[])
{
    using namespace gaugewell;

    // The scale and the platform are fixed before the application object reads them.
    QByteArray scale = "2";
    // Read by hand because QCommandLineParser runs only after the application exists, too late for
    // the scale. The loop stops one short of the end so that argv[i + 1] is a real argument; with
    // several, the last wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--scale") == 0)
            scale = argv[i + 1];
    }
    qputenv("QT_SCALE_FACTOR", scale);
    // Offscreen and software by default, so that the pictures are the same on every machine; the environment
    // may ask for another platform or renderer, to compare.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("gaugewell-preview"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the Gaugewell popover card or settings window to PNG."));
    parser.addHelpOption();
    const QCommandLineOption viewOption(QStringLiteral("view"),
                                        QStringLiteral("popover (default), settings or history."),
                                        QStringLiteral("view"), QStringLiteral("popover"));
    const QCommandLineOption percentOption(QStringLiteral("percent"),
                                           QStringLiteral("Share of the cost cap as a fraction, 1.0 = 100 %."),
                                           QStringLiteral("fraction"), QStringLiteral("0"));
    const QCommandLineOption costOption(QStringLiteral("cost"), QStringLiteral("Cost of the window in US dollars."),
                                        QStringLiteral("usd"), QStringLiteral("0"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds until the reset."),
                                           QStringLiteral("seconds"), QStringLiteral("18000"));
    const QCommandLineOption activeOption(QStringLiteral("active"), QStringLiteral("Recent activity in the window."));
    const QCommandLineOption themeOption(QStringLiteral("theme"), QStringLiteral("light (default) or dark."),
                                         QStringLiteral("theme"), QStringLiteral("light"));
    // Its value was already taken from argv above. It is declared here so that the parser accepts
    // it and lists it in the help.
    const QCommandLineOption scaleOption(QStringLiteral("scale"), QStringLiteral("Device pixel ratio (default 2)."),
                                         QStringLiteral("factor"), QStringLiteral("2"));
    const QCommandLineOption outputOption(QStringLiteral("output"), QStringLiteral("PNG file to write."),
                                          QStringLiteral("file"), QStringLiteral("preview.png"));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("Write the documentation set for the theme into a folder."),
                                       QStringLiteral("folder"));
    parser.addOptions({viewOption, percentOption, costOption, secondsOption, activeOption, themeOption, scaleOption,
                       outputOption, allOption});
    // Ends the process itself on --help or an unknown option.
    parser.process(app);

    const QString theme = parser.value(themeOption);
    if (theme != QLatin1String("light") && theme != QLatin1String("dark")) {
        std::fprintf(stderr, "--theme is light or dark\n");
        return 2;
    }
    const bool isDark = theme == QLatin1String("dark");
    // Set before any view is created, so that the views start out with the theme's colours.
    QGuiApplication::setPalette(themePalette(isDark));

    Renderer renderer;
    // Comes first, so --all overrides --view, --output and the numbers.
    if (parser.isSet(allOption))
        return renderAll(renderer, parser.value(allOption), isDark);

    if (parser.value(viewOption) == QLatin1String("settings"))
        return save(renderer.renderSettings(), parser.value(outputOption)) ? 0 : 1;
    if (parser.value(viewOption) == QLatin1String("history"))
        return save(renderer.renderHistory(168), parser.value(outputOption)) ? 0 : 1;

    // Only the card uses the numbers, so they are checked after the other views have returned.
    bool ok = true;
    bool parsed = false;
    const double percent = parser.value(percentOption).toDouble(&parsed);
    ok &= parsed;
    const double cost = parser.value(costOption).toDouble(&parsed);
    ok &= parsed;
    const double seconds = parser.value(secondsOption).toDouble(&parsed);
    ok &= parsed;
    if (!ok) {
        std::fprintf(stderr, "--percent, --cost and --seconds take numbers\n");
        return 2;
    }
    // No forecast and no leading project are passed, so a single card shows only what the options
    // describe.
    const QImage image = renderer.renderPopover(makeUsage(percent, cost, seconds, parser.isSet(activeOption)));
    return save(image, parser.value(outputOption)) ? 0 : 1;
}
