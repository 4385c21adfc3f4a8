/*
 * Drives the history window through its model, with sample or hand-made histories and with log
 * files read by a UsageEngine. Data goes from setHistory or setEngine into HistoryModel, which
 * makes summaries, shares and cursor texts for the QML window to show; the tests check model and
 * window, down to pixels, focus and accessible names. With an engine the reading is asynchronous,
 * so the history is checked only after waitUntil has seen isLoading() turn false. The sample tests
 * fix `now` at 17:00 local time, because their expected clock times and shares depend on it.
 */
#include "ViewHarness.h"
#include "core/LocalCalendar.h"
#include "core/TextFormat.h"
#include "core/UsageHistory.h"
#include "engine/UsageEngine.h"
#include "views/HistoryModel.h"
#include "views/ThemePalette.h"
#include "views/UsageStyle.h"
#include "views/preview/PreviewHistory.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPalette>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace gaugewell {
namespace {

using namespace std::chrono;
using test::ViewHarness;

// The critical colour as plain numbers: a change to the style's colour has to be made here as
// well.
const QColor red = QColor::fromRgbF(0.95f, 0.23f, 0.23f);

// Counts through childItems(), the visual tree, because Repeater delegates are not reached by a
// search of QObject children. `root` itself is not counted.
int itemsNamed(const QQuickItem& root, const QString& objectName)
{
    int count = 0;
    for (const QQuickItem* child : root.childItems())
        count += (child->objectName() == objectName ? 1 : 0) + itemsNamed(*child, objectName);
    return count;
}

TEST(HistoryView, ShowsTheWindowOverADayAndAWeekWithACursor)
{
    // A fixed hour of the current day: the cursor text below names 16:45, which is true only for a
    // span that ends at 17:00.
    const TimePoint now = LocalCalendar::dayStart(LocalCalendar::localDate(currentTime())) + hours{17};
    HistoryModel model;
    PreviewHistory preview = previewHistory(now);
    model.setHistory(std::move(preview.history), std::move(preview.replies));
    ViewHarness harness;
    QQuickWindow* window = harness.loadWindow(QStringLiteral("HistoryWindow.qml"),
                                              {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Gaugewell Usage History"));
    EXPECT_EQ(itemsNamed(*window->contentItem(), QStringLiteral("dayBar")), 7);
    EXPECT_FALSE(harness.find(QStringLiteral("busyIndicator"))->isVisible());

    // The last day ran to 112 % of the cap: the chart draws its stretch over 90 % in the critical colour.
    QQuickItem* chart = harness.find(QStringLiteral("chart"));
    ASSERT_TRUE(chart);
    EXPECT_GT(ViewHarness::countPixelsNear(harness.grab(), ViewHarness::sceneRect(*chart), red, 6), 20);
    const QString daySummary = model.summary();
    EXPECT_TRUE(daySummary.startsWith(QStringLiteral("Last 24 hours: the window peaked at 100% of the $13.60 cap")))
        << daySummary.toStdString();
    EXPECT_EQ(harness.find(QStringLiteral("summaryText"))->property("text").toString(), daySummary);

    // The arrow keys bring the cursor in from the right and move it a quarter hour at a time.
    chart->forceActiveFocus();
    // From the end of the span at 17:00, one press gives 16:45.
    QTest::keyClick(window, Qt::Key_Left);
    const QString cursor = harness.find(QStringLiteral("cursorText"))->property("text").toString();
    EXPECT_TRUE(cursor.contains(QStringLiteral("16:45 \u00B7 ")) && cursor.contains(QStringLiteral("% \u00B7 $")))
        << cursor.toStdString();

    QQuickItem* week = harness.find(QStringLiteral("weekSpan"));
    ASSERT_TRUE(week);
    // A click at the button's place in the scene, so the test also fails if something covers it.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, ViewHarness::sceneRect(*week).center().toPoint());
    EXPECT_EQ(model.spanHours(), 168);
    EXPECT_TRUE(model.summary().startsWith(QStringLiteral("Last 7 days: "))) << model.summary().toStdString();
    EXPECT_TRUE(model.summary().contains(QStringLiteral(" at the cap."))) << model.summary().toStdString();

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// The items named `objectName` under `root`, in the order they are laid out (Repeater delegates included).
std::vector<QQuickItem*> itemsUnder(QQuickItem& root, const QString& objectName)
{
    std::vector<QQuickItem*> found;
    QList<QQuickItem*> children = root.childItems();
    // Children may be created in another order than they are shown. The sort is stable, so items
    // at equal height keep their child order.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->y() < b->y(); });
    for (QQuickItem* child : children) {
        if (child->objectName() == objectName)
            found.push_back(child);
        const auto below = itemsUnder(*child, objectName);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

QString accessibleName(QQuickItem* item)
{
    // Null when the item has no accessible interface; the empty string returned then fails the
    // comparison with a real name. Qt owns the interface, so it is not deleted here.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

TEST(HistoryView, ShowsWhereTheMoneyWentByProjectAndModelInEitherTheme)
{
    const TimePoint now = LocalCalendar::dayStart(LocalCalendar::localDate(currentTime())) + hours{17};
    const QPalette original = QGuiApplication::palette();
    const auto restorePalette = qScopeGuard([&] { QGuiApplication::setPalette(original); });
    for (const bool isDark : {false, true}) {
        SCOPED_TRACE(isDark ? "dark" : "light");
        // Set before the window is loaded, so that it is drawn in this theme from the start.
        QGuiApplication::setPalette(themePalette(isDark));
        HistoryModel model;
        // Built anew in each pass, since the next line moves its contents into the model.
        PreviewHistory preview = previewHistory(now);
        model.setHistory(std::move(preview.history), std::move(preview.replies));
        ViewHarness harness;
        QQuickWindow* window = harness.loadWindow(QStringLiteral("HistoryWindow.qml"),
                                                  {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
        ASSERT_TRUE(window);
        const QImage image = harness.grab();

        // The window at 17:00 holds 12:00 to 15:30: the sample's three projects, website first.
        QQuickItem* windowShares = harness.find(QStringLiteral("windowShares"));
        QQuickItem* spanShares = harness.find(QStringLiteral("spanShares"));
        ASSERT_TRUE(windowShares && spanShares);
        EXPECT_EQ(accessibleName(windowShares), QStringLiteral("This window, by project"));
        const auto bars = itemsUnder(*windowShares, QStringLiteral("shareBar"));
        ASSERT_EQ(bars.size(), 3u);
        // $5.55 of the window's $10.50 is 52.86 %, shown rounded down as 52 %.
        EXPECT_EQ(accessibleName(bars[0]), QStringLiteral("website: $5.55, 52 % of this window"));
        EXPECT_EQ(accessibleName(itemsUnder(*spanShares, QStringLiteral("shareBar"))[0]),
                  QStringLiteral("gaugewell: $8.55, 51 % of the last 24 hours"));
        // Each bar is as long as its share, in the theme's accent on the theme's track.
        const auto fills = itemsUnder(*windowShares, QStringLiteral("shareFill"));
        ASSERT_EQ(fills.size(), 3u);
        // The bar uses the exact share, 0.5286, not the whole percent of its text: 0.52 would miss
        // the tolerance of 1e-9.
        EXPECT_NEAR(fills[0]->width() / fills[0]->parentItem()->width(), 5.55 / 10.5, 1e-9);
        const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
        EXPECT_GT(ViewHarness::countPixelsNear(image, ViewHarness::sceneRect(*fills[0]), accent, 4), 50);

        // Tab goes from the chart to the switch, Space turns it: the same lists by model.
        harness.find(QStringLiteral("chart"))->forceActiveFocus();
        // The switch is the second focus stop after the chart, hence two Tabs.
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_TRUE(harness.find(QStringLiteral("byModel"))->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Space);
        // Renders once more, so that the bars for the models are in place before they are
        // collected; the earlier pointers belong to the project bars and are not used again.
        harness.grab();
        EXPECT_EQ(accessibleName(windowShares), QStringLiteral("This window, by model"));
        const auto modelBars = itemsUnder(*windowShares, QStringLiteral("shareBar"));
        const QVariantList expected = model.windowShares()[QStringLiteral("models")].toList();
        ASSERT_EQ(modelBars.size(), static_cast<std::size_t>(expected.size()));
        EXPECT_EQ(accessibleName(modelBars[0]), expected[0].toMap()[QStringLiteral("accessibleText")].toString());
        EXPECT_TRUE(accessibleName(modelBars[0]).startsWith(QStringLiteral("claude-sonnet-4-6: ")))
            << accessibleName(modelBars[0]).toStdString();

        // The cursor names the project that had spent most of the window at its instant: at noon, only gaugewell.
        EXPECT_TRUE(model.cursorText(19.0 / 24).endsWith(QStringLiteral(" \u00B7 Most: gaugewell (100 %)")))
            << model.cursorText(19.0 / 24).toStdString();
        // The cursor takes a fraction of the span from 17:00 yesterday to 17:00 today: 19/24 is
        // 12:00, 0.5 is 05:00 and 1.0 is the end.
        EXPECT_TRUE(model.cursorText(1.0).contains(QStringLiteral(" \u00B7 Most: website (52 %)")))
            << model.cursorText(1.0).toStdString();
        EXPECT_FALSE(model.cursorText(0.5).contains(QStringLiteral("Most"))) << "nothing in the window at 05:00";
    }
}

// More than eight projects: the first eight by cost, then the rest as one.
TEST(HistoryView, ListsTheTopEightAndTheRestAsOther)
{
    const TimePoint now = LocalCalendar::dayStart(LocalCalendar::localDate(currentTime())) + hours{17};
    auto replies = std::make_shared<LogReading>();
    // Costs fall from $10 to $1, so cost order is index order and the total is $55.
    for (std::uint32_t index = 0; index < 10; ++index) {
        replies->files.push_back({"project-" + std::to_string(index), "s"});
        PricedReply reply{now - hours{1}, 10.0 - index};
        // An index into `files`, so the file has to be pushed in the same turn.
        reply.file = index;
        replies->lines.push_back(reply);
    }
    HistoryModel model;
    // The readings serve twice: their lines go into the computation, and the whole goes along for
    // the project names.
    model.setHistory(UsageHistory::compute(replies->lines, now, 13.6, 7), replies);
    const QVariantList bars = model.windowShares()[QStringLiteral("projects")].toList();
    ASSERT_EQ(bars.size(), 9);
    EXPECT_EQ(bars[7].toMap()[QStringLiteral("name")], QStringLiteral("project-7"));
    const QVariantMap other = bars[8].toMap();
    EXPECT_EQ(other[QStringLiteral("name")], QStringLiteral("Other"));
    // project-8 at $2 and project-9 at $1; 3 of 55 is 5.45 %, shown as 5 %.
    EXPECT_EQ(other[QStringLiteral("costText")], QStringLiteral("$3.00"));
    EXPECT_EQ(other[QStringLiteral("shareText")], QStringLiteral("5 %"));
    EXPECT_EQ(model.windowShares()[QStringLiteral("costText")], QStringLiteral("$55.00"));
}

// A week of replies, every one of them within the history's span, in files of a few MB.
void writeBusyWeek(const QString& logsDir, TimePoint now)
{
    // 1,500 bytes a line make 3 MB in each file of 2,000 lines, 72 MB in all, so that reading
    // takes long enough to be observed.
    const std::string padding(1500, 'x');
    for (int file = 0; file < 24; ++file) {
        const std::string folder = logsDir.toStdString() + "/project-" + std::to_string(file % 4);
        std::filesystem::create_directories(folder);
        std::ofstream log(folder + "/session-" + std::to_string(file) + ".jsonl");
        for (int line = 0; line < 2000; ++line) {
            const TimePoint at = now - hours{1} - minutes{(file * 2000 + line) % (6 * 24 * 60)};
            log << R"({"type":"assistant","timestamp":")" << formatISO8601(at)
                << R"(","message":{"role":"assistant","model":"claude-sonnet-4-6","content":")" << padding
                << R"(","usage":{"output_tokens":1000}}})" << '\n';
        }
    }
}

TEST(HistoryView, ReadingRunsOffTheInterfaceThread)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    writeBusyWeek(logs.path(), currentTime());
    UsageEngine engine(logs.path().toStdString(), UsageEngine::Intervals{});
    HistoryModel model;
    model.setEngine(&engine);
    ViewHarness harness;
    ASSERT_TRUE(harness.loadWindow(QStringLiteral("HistoryWindow.qml"),
                                   {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}));
    ASSERT_TRUE(model.isActive()) << "a shown window wants the history";
    ASSERT_TRUE(model.isLoading());
    EXPECT_TRUE(harness.find(QStringLiteral("busyIndicator"))->isVisible());

    // While the logs are read, the interface thread keeps handling its events: a timer keeps firing.
    int ticksWhileLoading = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileLoading += model.isLoading() ? 1 : 0; });
    ticker.start();
    EXPECT_TRUE(test::waitUntil([&] { return !model.isLoading(); }, 120'000));
    // Reading on this thread would hold up the timer until it was done; repeated ticks show that
    // the event loop kept turning.
    EXPECT_GE(ticksWhileLoading, 2);
    ASSERT_TRUE(model.history());
    EXPECT_EQ(model.history()->days.size(), 7u);
    EXPECT_FALSE(harness.find(QStringLiteral("busyIndicator"))->isVisible());

    // Closed, it stops wanting the history: refreshes read only the window again.
    harness.window()->close();
    EXPECT_FALSE(harness.window()->isVisible());
    EXPECT_FALSE(model.isActive());
    // The engine has dropped the history too, so it is not kept up for a closed window.
    EXPECT_FALSE(engine.history());
}

// A 5-hour limit two hours ago: a marker at the top of the chart, its time and kind in the cursor's line where the
// cursor stands on it, and in its day's row.
TEST(HistoryView, MarksEachLimitMessage)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    // Whole minutes, so that the clock text names exactly this instant.
    const TimePoint hitAt = std::chrono::floor<std::chrono::minutes>(currentTime()) - hours{2};
    std::filesystem::create_directories(logs.path().toStdString() + "/p");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // engine reads it. An ordinary reply comes an hour before the limit message, which is marked
    // by its error fields and has no output tokens.
    std::ofstream(logs.path().toStdString() + "/p/s.jsonl")
        << R"({"type":"assistant","timestamp":")" << formatISO8601(hitAt - hours{1})
        << R"(","message":{"role":"assistant","model":"claude-sonnet-4-6","usage":{"output_tokens":100000}}})" << '\n'
        << R"({"type":"assistant","timestamp":")" << formatISO8601(hitAt)
        << R"(","message":{"role":"assistant","model":"<synthetic>","usage":{"output_tokens":0},)"
        << R"("content":[{"type":"text","text":"You've hit your session limit"}]},"isApiErrorMessage":true,)"
        << R"("error":"rate_limit"})" << '\n';
    UsageEngine engine(logs.path().toStdString(), UsageEngine::Intervals{});
    HistoryModel model;
    model.setEngine(&engine);
    ViewHarness harness;
    QQuickWindow* window = harness.loadWindow(QStringLiteral("HistoryWindow.qml"),
                                              {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::waitUntil([&] { return !model.isLoading(); }));
    ASSERT_EQ(model.limitHitsInSpan().size(), 1u);

    const QString clock = QString::fromStdString(LocalCalendar::clockText(hitAt));
    QStringList dayLimits;
    for (const QVariant& day : model.days())
        dayLimits.append(day.toMap().value(QStringLiteral("limitText")).toString());
    // The hit may fall on yesterday when the test runs shortly after midnight, so its row is found
    // by counting instead of by position.
    EXPECT_EQ(dayLimits.count(QStringLiteral("Limit ") + clock), 1) << dayLimits.join(u',').toStdString();
    EXPECT_EQ(dayLimits.count(QString()), 6);
    EXPECT_TRUE(model.summary().contains(QStringLiteral("The service stopped you: "))) << model.summary().toStdString();

    // The marker: the critical red at the top of the chart, where the hit lies across the span.
    QQuickItem* chart = harness.find(QStringLiteral("chart"));
    ASSERT_TRUE(chart);
    // With a span of the 24 hours up to now, the hit lies at about 22/24, or 0.92.
    const double fraction = duration<double>(hitAt - model.spanStart()) / (model.spanEnd() - model.spanStart());
    const QRectF area = ViewHarness::sceneRect(*chart);
    // The plot is inset in the chart by 34 pixels on the left and 6 on the right: at a chart width
    // of 440 it is 400 wide, and 0.92 of it puts x at 34 + 368 = 402.
    const qreal x = area.left() + 34 + fraction * (area.width() - 34 - 6);
    // A box 8 wide and 5 high around the marker, 6 pixels below the chart's top: the red has to be
    // there, not just somewhere in the chart.
    EXPECT_GT(ViewHarness::countPixelsNear(harness.grab(), QRectF(x - 4, area.top() + 6, 8, 5), red, 6), 4);

    QQuickItem* view = harness.find(QStringLiteral("historyView"));
    ASSERT_TRUE(view);
    // Set directly, as the arrow keys move in quarter hours and would seldom stop on the hit.
    view->setProperty("cursorFraction", fraction);
    const QString cursor = harness.find(QStringLiteral("cursorText"))->property("text").toString();
    EXPECT_TRUE(cursor.endsWith(QStringLiteral(" \u00B7 5-hour limit reached at ") + clock)) << cursor.toStdString();
    // Within half an arrow key's step (a quarter hour over the day) it is still shown; an hour away, no longer.
    view->setProperty("cursorFraction", fraction + 1.0 / 96 / 2.5);
    // 1/96 of a day is 15 minutes; divided by 2.5 it is 6, inside the half step of 7.5.
    EXPECT_TRUE(
        harness.find(QStringLiteral("cursorText"))->property("text").toString().contains(QStringLiteral("limit")));
    view->setProperty("cursorFraction", fraction - 1.0 / 24);
    EXPECT_FALSE(
        harness.find(QStringLiteral("cursorText"))->property("text").toString().contains(QStringLiteral("limit")));
}

} // namespace
} // namespace gaugewell
