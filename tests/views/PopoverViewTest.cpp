/*
 * Loads the popover card from QML into a harness window with a real usage engine behind it, and
 * checks what the card shows and what its rows and keys do. The fixture owns a temporary logs tree
 * and an engine over it; a test writes JSON lines there, starts the engine and waits until the
 * card shows the result. Colours and shapes are read from grabbed images, positions from item
 * rectangles, texts and states from QML properties. Actions are watched through signal spies and
 * an opener that records URLs. The harness is local to each test, so it goes before the fixture's
 * engine does.
 */
#include "ViewHarness.h"
#include "core/TextFormat.h"
#include "engine/UsageEngine.h"
#include "fakes/RecordingUrlOpener.h"
#include "views/UsageStyle.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ViewHarness;

// Read from the application palette on each call, not kept, so it matches the palette in force
// when the test compares.
QColor windowColor()
{
    return QGuiApplication::palette().color(QPalette::Window);
}

QColor primaryColor()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// Flooring picks the pixel that holds the point: 10.5 falls in pixel 10. Scene points serve as
// image coordinates unscaled, which needs an image with one pixel per point.
QColor pixelAt(const QImage& image, QPointF point)
{
    return image.pixelColor(qFloor(point.x()), qFloor(point.y()));
}

// A real engine over a temporary logs tree, with fast timings.
class PopoverViewTest : public ::testing::Test
{
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test runs without its
    // folder and engine.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        fs::create_directories(logsDir());
        // The engine is built but not started. A test calls start() itself, so it can first look
        // at the card as it is before any usage is read.
        m_engine = std::make_unique<UsageEngine>(logsDir(), UsageEngine::Intervals{200ms, 100ms, 1h});
    }

    fs::path logsDir() const { return fs::path(m_home.path().toStdString()) / "projects"; }

    // One assistant reply written now, priced at $15 per million output tokens of the default model.
    void appendReply(std::int64_t outputTokens, const std::string& project = "p")
    {
        // Creating a folder that already exists is no error, so the function can be called again
        // for the same project.
        fs::create_directories(logsDir() / project);
        // Append mode keeps the earlier replies, one JSON object a line. The stream is a
        // temporary, closed at the end of this statement, so the whole line is in the file when
        // the function returns. At the fixture's price 100'000 tokens cost $1.50.
        std::ofstream(logsDir() / project / "session.jsonl", std::ios::app)
            << R"({"timestamp":")" << formatISO8601(currentTime())
            << R"(","message":{"role":"assistant","usage":{"output_tokens":)" << outputTokens << "}}}\n";
    }

    QQuickItem* loadCard(ViewHarness& harness)
    {
        // The engine is passed as a plain QObject pointer and stays owned by the fixture. The
        // tests assert the returned card before they use it.
        return harness.load(QStringLiteral("PopoverView.qml"),
                            {{QStringLiteral("engine"), QVariant::fromValue<QObject*>(m_engine.get())}});
    }

    // Declared before the engine, so it is destroyed after it: the folder is removed only once the
    // engine is gone.
    QTemporaryDir m_home;
    std::unique_ptr<UsageEngine> m_engine;
};

// The engine is never started here, so these are the card's texts with no usage at all.
TEST_F(PopoverViewTest, ShowsTheEmptyUsageOnARoundedCard)
{
    ViewHarness harness;
    QQuickItem* card = loadCard(harness);
    ASSERT_TRUE(card);
    // A colour no part of the card uses shows what the card leaves out.
    const QColor outside(255, 0, 255);
    // The window colour lies behind the card and shows through wherever the card paints nothing.
    harness.window()->setColor(outside);
    const QImage image = harness.grab();

    EXPECT_EQ(card->width(), 280);
    EXPECT_EQ(harness.find(QStringLiteral("titleText"))->property("text").toString(), QStringLiteral("Gaugewell"));
    EXPECT_EQ(harness.find(QStringLiteral("badgeText"))->property("text").toString(), QStringLiteral("Idle"));
    EXPECT_EQ(harness.find(QStringLiteral("percentText"))->property("text").toString(), QStringLiteral("0%"));
    // With nothing spent, the countdown stands at the full five hours.
    EXPECT_EQ(harness.find(QStringLiteral("countdownText"))->property("text").toString(), QStringLiteral("5h 0m"));
    const QQuickItem* icon = harness.find(QStringLiteral("appIcon"));
    ASSERT_TRUE(icon);
    // A size alone would not prove that the picture was found; the icon has to report itself valid
    // as well.
    EXPECT_TRUE(icon->property("isValid").toBool());
    EXPECT_EQ(icon->width(), 22);
    EXPECT_EQ(icon->height(), 22);

    // A themed background with rounded corners: the corners are left out, the edges' middles are filled, and
    // the curve starts well before a 12-point circular arc would (at 1.53 × 12 points along each edge).
    const int lastColumn = image.width() - 1;
    // Pixels count from 0, so a 280-pixel-wide image ends at column 279; the size itself would lie
    // outside.
    const int lastRow = image.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(lastColumn, 0), QPoint(0, lastRow), QPoint(lastColumn, lastRow)})
        EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(corner), outside)) << corner.x() << "," << corner.y();
    // The edge is a hairline in the separators' colour, the background just inside it.
    const QColor hairline = ViewHarness::blend(windowColor(), primaryColor(), 0.125);
    // Column 140 is half of 280, as far as can be from both corner curves, so the edge has its
    // plain colour there.
    EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(140, 0), hairline)) << qPrintable(image.pixelColor(140, 0).name());
    EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(140, lastRow), hairline));
    EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(0, image.height() / 2), hairline));
    EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(lastColumn, image.height() / 2), hairline));
    EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(140, 1), windowColor()));
    EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(1, image.height() / 2), windowColor()));
    // The curve ends at 1.53 × 12 = 18.36 points, so column 20 already has the plain hairline.
    // Column 14 still lies in the curve and must differ, whereas a circular arc would have ended
    // at 12 and left the plain hairline there.
    EXPECT_TRUE(ViewHarness::isNear(image.pixelColor(20, 0), hairline));
    EXPECT_FALSE(ViewHarness::isNear(image.pixelColor(14, 0), hairline, 1));

    // The metrics block is inset 14 points left and right, 13 above and below, between the two separators.
    const QRectF metrics = ViewHarness::sceneRect(*harness.find(QStringLiteral("metrics")));
    const QRectF top = ViewHarness::sceneRect(*harness.find(QStringLiteral("headerSeparator")));
    const QRectF bottom = ViewHarness::sceneRect(*harness.find(QStringLiteral("actionsSeparator")));
    EXPECT_EQ(metrics.left(), 14);
    EXPECT_EQ(metrics.width(), 280 - 28);
    // QRectF::bottom() is top plus height, without the one-off of the integer QRect, so the
    // difference is the exact gap.
    EXPECT_EQ(metrics.top() - top.bottom(), 13);
    EXPECT_EQ(bottom.top() - metrics.bottom(), 13);
    // The card is as tall as its content.
    const QRectF actions = ViewHarness::sceneRect(*harness.find(QStringLiteral("actions")));
    // Equality rules out both empty space below the actions and a card that cuts them off.
    EXPECT_EQ(actions.bottom(), card->height());
}

// A limit message written now, with its reset two hours on: the card is critical at nothing spent and its forecast line
// tells when the service lets the user go on, in local time.
TEST_F(PopoverViewTest, ALimitReachedMakesTheCardCriticalAndTellsTheReset)
{
    // Cut to the whole minute because the card shows only hours and minutes: a message at 10:07:42
    // gives a reset at 12:07:00.
    const TimePoint resetsAt = std::chrono::floor<std::chrono::minutes>(currentTime()) + 2h;
    fs::create_directories(logsDir() / "p");
    // Written by hand because appendReply() makes only plain replies. The message's own time is
    // ISO text, while resetsAt is a count of seconds since the epoch.
    std::ofstream(logsDir() / "p" / "session.jsonl")
        << R"({"type":"assistant","timestamp":")" << formatISO8601(currentTime())
        << R"(","message":{"role":"assistant","model":"<synthetic>","usage":{"output_tokens":0},)"
        << R"("content":[{"type":"text","text":"You've hit your limit"}]},"isApiErrorMessage":true,)"
        << R"("error":"rate_limit","quotaLimits":{"status":"rejected","rateLimitType":"five_hour","resetsAt":)"
        << std::chrono::floor<std::chrono::seconds>(resetsAt).time_since_epoch().count() << "}}\n";
    ViewHarness harness;
    ASSERT_TRUE(loadCard(harness));
    // Started after the card is loaded, so the forecast has to reach a card that is already
    // showing.
    m_engine->start();
    // Built from the same seconds that went into the log, then turned to local time, so the test
    // holds in whatever time zone it runs.
    const QString localReset =
        QDateTime::fromSecsSinceEpoch(std::chrono::floor<std::chrono::seconds>(resetsAt).time_since_epoch().count())
            .toLocalTime()
            .toString(QStringLiteral("HH:mm"));
    const QString expected = QStringLiteral("Limit reached \u00B7 resets at ") + localReset;
    QQuickItem* forecast = harness.find(QStringLiteral("forecastText"));
    ASSERT_TRUE(forecast);
    // Polls, since the text may change only after start() has returned. If the wait fails, the
    // message gives the text shown last.
    EXPECT_TRUE(test::waitUntil([&] { return forecast->property("text").toString() == expected; }))
        << forecast->property("text").toString().toStdString();
    const QColor red = UsageStyle::color(UsageStyle::Critical);
    EXPECT_TRUE(ViewHarness::isNear(forecast->property("color").value<QColor>(), red));
    EXPECT_TRUE(
        ViewHarness::isNear(harness.find(QStringLiteral("percentText"))->property("color").value<QColor>(), red));
    // The message carries 0 output tokens, so the share stays at 0% while its colour is critical:
    // the limit message sets the state, not the amount spent.
    EXPECT_EQ(harness.find(QStringLiteral("percentText"))->property("text").toString(), QStringLiteral("0%"));
}

TEST_F(PopoverViewTest, FollowsEachPublicationAndKeepsItsWidth)
{
    ViewHarness harness;
    QQuickItem* card = loadCard(harness);
    ASSERT_TRUE(card);
    const QQuickItem* badgeDot = harness.find(QStringLiteral("badgeDot"));
    ASSERT_TRUE(badgeDot);
    const QColor gray = UsageStyle::color(UsageStyle::Idle);
    // Sampled before the engine starts, to show that the later green comes from the publication
    // and was not there from the outset.
    EXPECT_TRUE(ViewHarness::isNear(pixelAt(harness.grab(), ViewHarness::sceneRect(*badgeDot).center()), gray));

    // 8 230 400 output tokens at $15 per million: $123.456, far over the default cap.
    appendReply(8'230'400);
    m_engine->start();
    // Only the badge is waited for. The texts below are read once, so they have to have changed by
    // the time it says Active.
    EXPECT_TRUE(test::waitUntil([&] {
        return harness.find(QStringLiteral("badgeText"))->property("text").toString() == QStringLiteral("Active");
    }));

    const QImage image = harness.grab();
    EXPECT_TRUE(ViewHarness::isNear(pixelAt(image, ViewHarness::sceneRect(*badgeDot).center()),
                                    QColor::fromRgbF(0.2f, 0.78f, 0.35f)));
    // The share stops at 100% however far the cost is over the cap, while the cost line still
    // gives the real sum, $123.456 rounded to $123.46.
    EXPECT_EQ(harness.find(QStringLiteral("percentText"))->property("text").toString(), QStringLiteral("100%"));
    EXPECT_EQ(harness.find(QStringLiteral("costText"))->property("text").toString(),
              QStringLiteral("$123.46 \u00B7 5-hour window"));
    EXPECT_EQ(harness.find(QStringLiteral("guidanceText"))->property("text").toString(),
              QStringLiteral("Quota exhaustion likely soon"));
    // The longer texts must not widen the card, neither as an item nor as drawn.
    EXPECT_EQ(card->width(), 280);
    EXPECT_EQ(image.width(), 280);
}

TEST_F(PopoverViewTest, NamesTheProjectSpendingMostOnceASecondOneSpendsWithoutGrowing)
{
    ViewHarness harness;
    QQuickItem* card = loadCard(harness);
    ASSERT_TRUE(card);
    harness.grab();
    appendReply(100'000);
    m_engine->start();
    // The line exists even while it has nothing to say; only its text is empty. The pointer can
    // therefore be kept for the later checks.
    const QQuickItem* line = harness.find(QStringLiteral("leadingProjectText"));
    ASSERT_TRUE(line);
    // Waiting for p's cost of $1.50 makes sure that the first reply has been counted before the
    // line is checked for being empty.
    EXPECT_TRUE(test::waitUntil([&] {
        return harness.find(QStringLiteral("costText"))
            ->property("text")
            .toString()
            .startsWith(QStringLiteral("$1.50"));
    }));
    EXPECT_EQ(line->property("text").toString(), QString()) << "one project: nothing to tell apart";
    // Taken while the line is empty, to be compared once it has text: the card must already keep
    // room for it.
    const qreal height = card->height();

    // $3 now in q against $1.50 in p, both over the pace's shortest span of 5 minutes: $36 an hour.
    appendReply(200'000, "q");
    // Five minutes are a twelfth of an hour, so p runs at $1.50 × 12 = $18 an hour and q at $3 ×
    // 12 = $36. q leads and is the one named.
    EXPECT_TRUE(test::waitUntil([&] { return !line->property("text").toString().isEmpty(); }));
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Most now: q \u00B7 $36.00/h"));
    EXPECT_EQ(card->height(), height);
    // The text property alone would not show that the line is painted. The tolerance is wide
    // because a label colour may be weaker than the full text colour.
    EXPECT_GT(ViewHarness::countPixelsNear(harness.grab(), ViewHarness::sceneRect(*line), primaryColor(), 160), 10)
        << "drawn, in a label colour";
}

// The point inside a row's highlight, clear of its icon and text.
QPointF highlightSample(const QQuickItem& row)
{
    // In scene coordinates, so the point can be looked up directly in a grabbed image of the
    // window.
    const QRectF rect = ViewHarness::sceneRect(row);
    return {rect.left() + 4 + 4, rect.center().y()};
}

TEST_F(PopoverViewTest, RowsHighlightUnderThePointerAndRunTheirActions)
{
    // Opener, actions and spies are declared before the harness and so outlive it. The opener
    // records the URL, which lets the test read what a click asked for.
    RecordingUrlOpener opener;
    DesktopActions actions(&opener);
    QSignalSpy settingsRequested(&actions, &DesktopActions::settingsRequested);
    QSignalSpy quitRequested(&actions, &DesktopActions::quitRequested);
    ViewHarness harness(&actions);
    ASSERT_TRUE(loadCard(harness));
    QQuickItem* usageRow = harness.find(QStringLiteral("usagePageRow"));
    QQuickItem* historyRow = harness.find(QStringLiteral("historyRow"));
    QQuickItem* settingsRow = harness.find(QStringLiteral("settingsRow"));
    QQuickItem* quitRow = harness.find(QStringLiteral("quitRow"));
    // The history row only has to exist here; its action is tried through its key in the keyboard
    // test.
    ASSERT_TRUE(usageRow && historyRow && settingsRow && quitRow);

    const QColor plain = windowColor();
    const QColor hovered = ViewHarness::blend(windowColor(), primaryColor(), 0.07);
    // Takes the image as a parameter so that several rows can be compared within one and the same
    // frame.
    auto fillOf = [&](const QImage& image, const QQuickItem& row) { return pixelAt(image, highlightSample(row)); };
    auto centreOf = [](const QQuickItem& row) { return ViewHarness::sceneRect(row).center().toPoint(); };

    QImage image = harness.grab();
    EXPECT_TRUE(ViewHarness::isNear(fillOf(image, *usageRow), plain));

    QTest::mouseMove(harness.window(), centreOf(*usageRow));
    // Grabbed again after each move, because an earlier image cannot show the new hover state.
    image = harness.grab();
    EXPECT_TRUE(ViewHarness::isNear(fillOf(image, *usageRow), hovered)) << qPrintable(fillOf(image, *usageRow).name());
    EXPECT_TRUE(ViewHarness::isNear(fillOf(image, *settingsRow), plain));

    QTest::mouseMove(harness.window(), centreOf(*settingsRow));
    image = harness.grab();
    // The highlight has to leave the first row as it reaches the next, so that one row at a time
    // is lit.
    EXPECT_TRUE(ViewHarness::isNear(fillOf(image, *usageRow), plain));
    EXPECT_TRUE(ViewHarness::isNear(fillOf(image, *settingsRow), hovered));
    EXPECT_TRUE(ViewHarness::isNear(fillOf(image, *quitRow), plain));

    // The quit row highlights the same way and keeps its red label.
    QTest::mouseMove(harness.window(), centreOf(*quitRow));
    image = harness.grab();
    EXPECT_TRUE(ViewHarness::isNear(fillOf(image, *quitRow), hovered));
    const QQuickItem* quitLabel = quitRow->findChild<QQuickItem*>(QStringLiteral("label"));
    ASSERT_TRUE(quitLabel);
    // The label is matched against red at 0.9 over the highlight, not over the plain background,
    // since the pointer still rests on the row. A count of pixels is used because the smoothed
    // edges of letters take in-between colours.
    EXPECT_GT(ViewHarness::countPixelsNear(image, ViewHarness::sceneRect(*quitLabel),
                                           ViewHarness::blend(hovered, UsageStyle::systemRed(), 0.9)),
              15);
    // This label is a property of the row itself, holding the text; the one looked up above is a
    // child item of that name.
    EXPECT_EQ(quitRow->property("label").toString(), QStringLiteral("Quit Gaugewell"));

    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(*usageRow));
    // An assertion that ends the test, since first() on the next line needs a list that is not
    // empty.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first(), QUrl(QStringLiteral("https://claude.ai/settings/usage")));
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(*settingsRow));
    EXPECT_EQ(settingsRequested.count(), 1);
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centreOf(*quitRow));
    EXPECT_EQ(quitRequested.count(), 1);
    // Counted again after the last click: the settings and quit rows must not have opened a page,
    // nor the quit row asked for settings.
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(settingsRequested.count(), 1);
}

// Every text any item of `root` shows.
QStringList shownTexts(const QQuickItem& root)
{
    QStringList texts;
    // The search follows QObject parents to any depth and leaves out the root itself.
    for (const QQuickItem* item : root.findChildren<QQuickItem*>()) {
        // An item without a text property gives an invalid QVariant and is skipped; one whose text
        // is empty still adds an empty string.
        const QVariant text = item->property("text");
        if (text.isValid())
            texts << text.toString();
    }
    return texts;
}

TEST_F(PopoverViewTest, KeysWorkOnTheFocusedCard)
{
    RecordingUrlOpener opener;
    DesktopActions actions(&opener);
    QSignalSpy settingsRequested(&actions, &DesktopActions::settingsRequested);
    QSignalSpy historyRequested(&actions, &DesktopActions::historyRequested);
    QSignalSpy quitRequested(&actions, &DesktopActions::quitRequested);
    QSignalSpy closeRequested(&actions, &DesktopActions::panelCloseRequested);
    ViewHarness harness(&actions);
    QQuickItem* card = loadCard(harness);
    ASSERT_TRUE(card);
    QQuickWindow* window = harness.window();
    window->requestActivate();
    // Activation is asynchronous, and an item has active focus only in the active window, so the
    // focus checks and key presses must wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(card->hasActiveFocus()) << "the card takes the keyboard focus when it opens";
    QQuickItem* usageRow = harness.find(QStringLiteral("usagePageRow"));
    QQuickItem* historyRow = harness.find(QStringLiteral("historyRow"));
    QQuickItem* settingsRow = harness.find(QStringLiteral("settingsRow"));
    QQuickItem* quitRow = harness.find(QStringLiteral("quitRow"));
    ASSERT_TRUE(usageRow && historyRow && settingsRow && quitRow);

    // The hints name the keys as Linux desktops write them.
    const QStringList texts = shownTexts(*card);
    // filter() looks for the sign anywhere within a text, whereas contains() below wants a text
    // that is exactly the hint.
    EXPECT_TRUE(texts.filter(QStringLiteral("\u2318")).isEmpty()) << qPrintable(texts.join(QLatin1Char('|')));
    for (const char* hint : {"Ctrl+O", "Ctrl+H", "Ctrl+,", "Ctrl+Q"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(hint))) << hint;

    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opener.opened.size(), 1);
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsRequested.count(), 1);
    QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(historyRequested.count(), 1);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRequested.count(), 1);
    // The letters alone, or with another modifier, are not the shortcuts.
    QTest::keyClick(window, Qt::Key_Q);
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(quitRequested.count(), 1);
    EXPECT_EQ(opener.opened.size(), 1);
    // None of the keys so far may have asked for the panel to close.
    EXPECT_EQ(closeRequested.count(), 0);

    // Tab and the arrow keys move a visible focus between the rows, wrapping around.
    const struct
    {
        Qt::Key key;
        QQuickItem* focused;
    } moves[] = {{Qt::Key_Tab, usageRow},       {Qt::Key_Tab, historyRow}, {Qt::Key_Down, settingsRow},
                 {Qt::Key_Down, quitRow},       {Qt::Key_Down, usageRow},  {Qt::Key_Up, quitRow},
                 {Qt::Key_Backtab, settingsRow}};
    // The table is one continuous walk from the card, not separate cases. The third Down wraps
    // from quit to usage, Up wraps back to quit, and Backtab ends on settings, where the checks
    // below expect the focus.
    for (const auto& move : moves) {
        QTest::keyClick(window, move.key);
        EXPECT_TRUE(move.focused->hasActiveFocus()) << move.focused->objectName().toStdString();
    }
    const QImage image = harness.grab();
    // Each row has a ring under the same object name, so the search starts from the row and not
    // from the card.
    const QQuickItem* ring = settingsRow->findChild<QQuickItem*>(QStringLiteral("focusRing"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_FALSE(usageRow->findChild<QQuickItem*>(QStringLiteral("focusRing"))->isVisible());
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    // The visible flag says only that the ring may be drawn; the highlight pixels show that it is,
    // and the zero below that the other row has none.
    EXPECT_GT(ViewHarness::countPixelsNear(image, ViewHarness::sceneRect(*settingsRow), highlight, 8), 100);
    EXPECT_EQ(ViewHarness::countPixelsNear(image, ViewHarness::sceneRect(*usageRow), highlight, 8), 0);

    // Enter, Return and Space trigger the focused row.
    QTest::keyClick(window, Qt::Key_Return);
    // One request came from Ctrl+comma and the second from Return on the settings row.
    EXPECT_EQ(settingsRequested.count(), 2);
    // Down goes from settings to quit, and the next one wraps to the usage row, so Space quits and
    // Enter opens the page a second time. Key_Enter is the keypad's key, distinct from Key_Return.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(quitRequested.count(), 2);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Enter);
    EXPECT_EQ(opener.opened.size(), 2);

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(closeRequested.count(), 1);

    // Opened again, the card has the focus and no row is ringed.
    window->hide();
    // Hiding and showing the same window keeps its items, so any focus left from the last visit
    // would still be there.
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(card->hasActiveFocus());
    // The usage row had the focus when the window was hidden, which makes it the row that would
    // show a leftover.
    EXPECT_FALSE(usageRow->hasActiveFocus());
}

} // namespace
} // namespace gaugewell
