#include "ViewHarness.h"
#include "core/LocalCalendar.h"
#include "core/TextFormat.h"
#include "core/UsageHistory.h"
#include "engine/UsageEngine.h"
#include "views/HistoryModel.h"
#include "views/UsageStyle.h"
#include "views/preview/PreviewHistory.h"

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

const QColor red = QColor::fromRgbF(0.95f, 0.23f, 0.23f);

int itemsNamed(const QQuickItem& root, const QString& objectName)
{
    int count = 0;
    for (const QQuickItem* child : root.childItems())
        count += (child->objectName() == objectName ? 1 : 0) + itemsNamed(*child, objectName);
    return count;
}

TEST(HistoryView, ShowsTheWindowOverADayAndAWeekWithACursor)
{
    const TimePoint now = LocalCalendar::dayStart(LocalCalendar::localDate(currentTime())) + hours{17};
    HistoryModel model;
    model.setHistory(previewHistory(now));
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
    QTest::keyClick(window, Qt::Key_Left);
    const QString cursor = harness.find(QStringLiteral("cursorText"))->property("text").toString();
    EXPECT_TRUE(cursor.contains(QStringLiteral("16:45 \u00B7 ")) && cursor.contains(QStringLiteral("% \u00B7 $")))
        << cursor.toStdString();

    QQuickItem* week = harness.find(QStringLiteral("weekSpan"));
    ASSERT_TRUE(week);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, ViewHarness::sceneRect(*week).center().toPoint());
    EXPECT_EQ(model.spanHours(), 168);
    EXPECT_TRUE(model.summary().startsWith(QStringLiteral("Last 7 days: "))) << model.summary().toStdString();
    EXPECT_TRUE(model.summary().contains(QStringLiteral(" at the cap."))) << model.summary().toStdString();

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// A week of replies, every one of them within the history's span, in files of a few MB.
void writeBusyWeek(const QString& logsDir, TimePoint now)
{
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
    EXPECT_GE(ticksWhileLoading, 2);
    ASSERT_TRUE(model.history());
    EXPECT_EQ(model.history()->days.size(), 7u);
    EXPECT_FALSE(harness.find(QStringLiteral("busyIndicator"))->isVisible());

    // Closed, it stops wanting the history: refreshes read only the window again.
    harness.window()->close();
    EXPECT_FALSE(harness.window()->isVisible());
    EXPECT_FALSE(model.isActive());
    EXPECT_FALSE(engine.history());
}

} // namespace
} // namespace gaugewell
