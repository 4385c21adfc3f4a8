/*
 * Loads the settings window from QML on a real settings store and checks both directions: controls
 * assign the store, and changes to the store show in the controls. What the store keeps is read
 * back through QSettings and the login item. Two tests also pass in a usage engine over a
 * temporary logs folder, whose cap suggestion or prices problem adds a line and makes the window
 * grow. Positions are valid only after layout, so tests grab the window before they click or
 * measure.
 */
#include "ViewHarness.h"
#include "core/LocalCalendar.h"
#include "core/TextFormat.h"
#include "engine/UsageEngine.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "prefs/SettingsStore.h"
#include "support/ColorChecks.h"
#include "support/TemporaryXdgHome.h"
#include "views/ThemePalette.h"

#include <QAccessible>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace gaugewell {
namespace {

using namespace std::chrono_literals;
using test::ViewHarness;

// The real store on a private configuration folder, with the real autostart entry.
class SettingsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a valid private folder the test ends here, before a store is built.
        ASSERT_TRUE(m_xdg.isValid());
        m_store = std::make_unique<SettingsStore>(m_loginItem);
    }

    // Values the window should open with have to be set in the store before this call. Tests that
    // need an engine load the window themselves, as only the settings are passed here.
    QQuickWindow* loadWindow()
    {
        return m_harness.loadWindow(QStringLiteral("SettingsWindow.qml"),
                                    {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(m_store.get())}});
    }

    // A missing label gives a text that no expectation matches, so the comparison fails readably
    // instead of reading through a null pointer.
    QString capText() const
    {
        const QQuickItem* label = m_harness.find(QStringLiteral("capText"));
        return label ? label->property("text").toString() : QStringLiteral("<no cap label>");
    }

    // Mouse events take whole window coordinates, so the centre is rounded.
    static QPoint centreOf(const QQuickItem& item) { return ViewHarness::sceneRect(item).center().toPoint(); }

    // Where the slider's knob sits for `value`, in window coordinates.
    static QPoint knobPosition(const QQuickItem& slider, double value)
    {
        // The knob stays inside the track, so its centre travels the available width less one knob
        // width, starting half a knob in from the padding.
        const auto* handle = slider.property("handle").value<QQuickItem*>();
        const double leftPadding = slider.property("leftPadding").toDouble();
        const double available = slider.property("availableWidth").toDouble() - handle->width();
        // The slider runs from 5 to 50, a span of 45: 5 gives 0, 27.5 gives 0.5 and 50 gives 1.
        // These numbers must follow the slider's own range.
        const double position = (value - 5) / 45;
        const QPointF local(leftPadding + handle->width() / 2 + available * position, slider.height() / 2);
        return slider.mapToScene(local).toPoint();
    }

    // Declared first, so it is there before the login item and the store are built and goes after
    // them.
    test::TemporaryXdgHome m_xdg;
    // The store is given this very object, so a test can ask it directly whether a toggle in the
    // window got through.
    XdgAutostartLoginItem m_loginItem{QStringLiteral("/opt/Gaugewell/bin/gaugewell")};
    std::unique_ptr<SettingsStore> m_store;
    ViewHarness m_harness;
};

TEST_F(SettingsViewTest, FirstLaunchShowsTheDefaultsInAFixedWindow)
{
    QQuickWindow* window = loadWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Gaugewell Settings"));
    EXPECT_EQ(window->size(), QSize(400, 340));
    EXPECT_EQ(window->minimumSize(), QSize(400, 340));
    // Equal minimum, maximum and actual sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->maximumSize(), QSize(400, 340));

    EXPECT_EQ(capText(), QStringLiteral("$13.60 / session"));
    const QQuickItem* slider = m_harness.find(QStringLiteral("capSlider"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->property("from").toDouble(), 5.0);
    EXPECT_EQ(slider->property("to").toDouble(), 50.0);
    // From 5 to 50 in halves makes 90 steps, and the default of 13.6 falls on none of them.
    EXPECT_EQ(slider->property("stepSize").toDouble(), 0.5);
    // Between the steps 13.5 and 14.0, until the user moves it.
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 13.6);
    EXPECT_TRUE(m_harness.find(QStringLiteral("warningsSwitch"))->property("checked").toBool());
    EXPECT_TRUE(m_harness.find(QStringLiteral("launchSwitch"))->property("checked").toBool());
    EXPECT_TRUE(m_harness.find(QStringLiteral("capExplanation"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Gaugewell tracks cost (not tokens)")));
    // Truncated is true when a Text item has cut its text to fit, so this shows that the
    // explanation is there in full.
    EXPECT_FALSE(m_harness.find(QStringLiteral("capExplanation"))->property("truncated").toBool());

    // Everything fits the fixed size.
    m_harness.grab();
    // Each section has to lie wholly between the top of the window and its fixed height of 340.
    for (const char* name : {"usageWindowSection", "notificationsSection", "systemSection"}) {
        const QRectF section = ViewHarness::sceneRect(*m_harness.find(QString::fromLatin1(name)));
        EXPECT_GE(section.top(), 0) << name;
        EXPECT_LE(section.bottom(), 340) << name;
    }
}

// Three days ago a reply of $12 and the 5-hour limit an hour later, its block holding the reply: the window grows by
// a line that says so, and its button sets the cap it suggests.
TEST_F(SettingsViewTest, TheLimitMessagesSuggestACap)
{
    // Declared before the engine, so the folder is removed only after the engine is destroyed.
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    const std::filesystem::path project = std::filesystem::path(logs.path().toStdString()) / "p";
    std::filesystem::create_directories(project);
    // Three hours either side matter here: the reply comes 1 hour before the limit and the reset 2
    // hours after it. Five hours back from the reset is 3 hours before the limit, so the reply
    // lies inside that window.
    const TimePoint hitAt = currentTime() - std::chrono::hours{72};
    // At $15 per million output tokens, 800000 tokens cost $12.00, the sum the suggestion has to
    // name. The limit message itself adds 0 tokens.
    std::ofstream(project / "s.jsonl")
        << R"({"type":"assistant","timestamp":")" << formatISO8601(hitAt - std::chrono::hours{1})
        << R"(","message":{"role":"assistant","model":"claude-sonnet-4-6","usage":{"output_tokens":800000}}})" << '\n'
        << R"({"type":"assistant","timestamp":")" << formatISO8601(hitAt)
        << R"(","message":{"role":"assistant","model":"<synthetic>","usage":{"output_tokens":0},)"
        << R"("content":[{"type":"text","text":"You've hit your limit"}]},"isApiErrorMessage":true,)"
        << R"("error":"rate_limit","quotaLimits":{"status":"rejected","rateLimitType":"five_hour","resetsAt":)"
        << std::chrono::floor<std::chrono::seconds>(hitAt + std::chrono::hours{2}).time_since_epoch().count() << "}}\n";
    UsageEngine engine(logs.path().toStdString(), UsageEngine::Intervals{});
    // Set before start(), so that it holds from the engine's first run.
    engine.setLimitSuggestionWanted(true);
    engine.start();
    QQuickWindow* window =
        m_harness.loadWindow(QStringLiteral("SettingsWindow.qml"),
                             {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(m_store.get())},
                              {QStringLiteral("engine"), QVariant::fromValue<QObject*>(&engine)}});
    ASSERT_TRUE(window);
    const QQuickItem* line = m_harness.find(QStringLiteral("capSuggestion"));
    ASSERT_TRUE(line);
    // The line is hidden until there is a suggestion, so its visibility is the thing to wait for
    // before its text is read.
    ASSERT_TRUE(test::waitUntil([&] { return line->isVisible(); }));
    const QString expected = QStringLiteral("The 5-hour limit stopped you at $12.00 of usage (once, on ") +
                             QString::fromStdString(LocalCalendar::dateText(hitAt)) + QLatin1Char(')');
    EXPECT_EQ(m_harness.find(QStringLiteral("capSuggestionText"))->property("text").toString(), expected);
    EXPECT_GT(window->height(), 340);
    // The window stays fixed at its new size: growing must move both limits together.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());

    // Lays the grown window out, so that the button's rectangle below is the one the click has to
    // hit.
    m_harness.grab();
    const QQuickItem* button = m_harness.find(QStringLiteral("useSuggestedCap"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Use $12.00"));
    // Everything fits the grown window.
    EXPECT_LE(ViewHarness::sceneRect(*m_harness.find(QStringLiteral("systemSection"))).bottom(), window->height());
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(*button));
    // The store and the label are both checked: the button has to assign the cap, and the label
    // has to follow it.
    EXPECT_EQ(m_store->costCapUSD(), 12.0);
    EXPECT_EQ(capText(), QStringLiteral("$12.00 / session"));
}

TEST_F(SettingsViewTest, DraggingAssignsEveryStepOnTheWay)
{
    // Set before the window is loaded, so the knob starts on a step, at 10.0.
    m_store->setCostCapUSD(10.0);
    QQuickWindow* window = loadWindow();
    ASSERT_TRUE(window);
    m_harness.grab();
    const QQuickItem* slider = m_harness.find(QStringLiteral("capSlider"));
    ASSERT_TRUE(slider);
    // Created after the cap was set to 10, so it counts only what the drag assigns.
    QSignalSpy assigned(m_store.get(), &SettingsStore::costCapUSDChanged);
    QStringList labels;

    const QPoint start = knobPosition(*slider, 10.0);
    const QPoint end = knobPosition(*slider, 12.0);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Moves one pixel at a time, as a slow hand would, so that the steps between start and end are
    // passed through and not jumped over.
    for (int x = start.x() + 1; x <= end.x(); ++x) {
        QTest::mouseMove(window, QPoint(x, start.y()));
        labels.append(capText());
    }
    // Taken before the release, to tell assignments made during the drag from one made at its end.
    // From 10 to 12 there are four steps: 10.5, 11, 11.5 and 12.
    const qsizetype whileDragging = assigned.count();
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);

    // Assigned while the pointer moved, not only on release; every value a whole number of halves.
    EXPECT_GE(whileDragging, 4);
    std::vector<double> values;
    // The change signal carries the new cap as its first argument.
    for (const QList<QVariant>& signal : assigned)
        values.push_back(signal.at(0).toDouble());
    for (const double value : values) {
        // Doubling turns halves into whole numbers: 10.5 becomes 21 with remainder 0, while 10.6
        // would become 21.2 and leave 0.2. Halves are exact in binary, so no tolerance is needed.
        EXPECT_EQ(std::fmod(value * 2, 1.0), 0.0) << value;
        EXPECT_GE(value, 5.0);
        EXPECT_LE(value, 50.0);
    }
    // Sorted order allows repeats but no step back, as the pointer moves only to the right.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 12.0);
    EXPECT_EQ(m_store->costCapUSD(), 12.0);
    // The label has to follow during the drag; a label updated only at the end would never have
    // shown $11.00.
    EXPECT_TRUE(labels.contains(QStringLiteral("$11.00 / session")));
    EXPECT_EQ(capText(), QStringLiteral("$12.00 / session"));
    // A separate QSettings object under the same names shows that the cap went to the settings,
    // not just into the store's memory.
    EXPECT_EQ(QSettings(QStringLiteral("Gaugewell"), QStringLiteral("Gaugewell"))
                  .value(QStringLiteral("costCapUSD"))
                  .toDouble(),
              12.0);
}

// Here knobPosition is a share of the track, 0 at the left end and 1 at the right, not window
// coordinates as in the fixture's function of that name.
struct OutOfRangeCase
{
    double storedCap;
    const char* label;
    double knobPosition;
};

TEST_F(SettingsViewTest, AStoredCapOutsideTheRangeIsShownAsIsAndLeftAlone)
{
    const OutOfRangeCase cases[] = {
        {60.0, "$60.00 / session", 1.0},
        {2.5, "$2.50 / session", 0.0},
    };
    for (const OutOfRangeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Stored before the spy is created, so an assignment the spy sees can only come from
        // opening the window.
        m_store->setCostCapUSD(c.storedCap);
        QSignalSpy assigned(m_store.get(), &SettingsStore::costCapUSDChanged);
        // A harness for each case, so that every window is opened afresh on the stored value
        // instead of following a change.
        ViewHarness harness;
        ASSERT_TRUE(harness.loadWindow(QStringLiteral("SettingsWindow.qml"),
                                       {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(m_store.get())}}));
        harness.grab();
        EXPECT_EQ(harness.find(QStringLiteral("capText"))->property("text").toString(), QString::fromUtf8(c.label));
        // (60 − 5) / 45 is about 1.22 and (2.5 − 5) / 45 about −0.06; the knob stops at the ends,
        // 1 and 0.
        EXPECT_EQ(harness.find(QStringLiteral("capSlider"))->property("visualPosition").toDouble(), c.knobPosition);
        // The knob's limit must not flow back into the store: that would turn a stored 60 into 50
        // merely by opening the window.
        EXPECT_EQ(assigned.count(), 0);
        EXPECT_EQ(m_store->costCapUSD(), c.storedCap);
    }
}

TEST_F(SettingsViewTest, SwitchesAssignTheStoreOnEveryToggle)
{
    QQuickWindow* window = loadWindow();
    ASSERT_TRUE(window);
    m_harness.grab();
    QQuickItem* warnings = m_harness.find(QStringLiteral("warningsSwitch"));
    QQuickItem* launch = m_harness.find(QStringLiteral("launchSwitch"));
    ASSERT_TRUE(warnings && launch);
    // Counts one signal for each of the two clicks below, so a toggle that assigned twice would
    // show.
    QSignalSpy warningsAssigned(m_store.get(), &SettingsStore::notificationsEnabledChanged);

    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(*warnings));
    // The switch starts on, so the first click turns it off. Store and control are compared
    // separately because either could change without the other.
    EXPECT_FALSE(m_store->notificationsEnabled());
    EXPECT_FALSE(warnings->property("checked").toBool());
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(*warnings));
    EXPECT_TRUE(m_store->notificationsEnabled());
    EXPECT_EQ(warningsAssigned.count(), 2);
    EXPECT_TRUE(QSettings(QStringLiteral("Gaugewell"), QStringLiteral("Gaugewell"))
                    .value(QStringLiteral("notificationsEnabled"))
                    .toBool());

    // The clicks below rely on starting from on; otherwise the first would enable the entry and
    // every later check would be reversed.
    ASSERT_TRUE(m_loginItem.isEnabled());
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(*launch));
    EXPECT_FALSE(m_store->launchAtLogin());
    // Both the store's value and the login item are checked, so the store cannot merely remember a
    // choice that it has not carried out.
    EXPECT_FALSE(m_loginItem.isEnabled());
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(*launch));
    EXPECT_TRUE(m_store->launchAtLogin());
    EXPECT_TRUE(m_loginItem.isEnabled());

    // A change made elsewhere shows at once.
    m_store->setNotificationsEnabled(false);
    // The user has already clicked this switch. In QML a plain binding is lost once its property
    // is assigned, so this also shows that the switch still follows the store.
    EXPECT_FALSE(warnings->property("checked").toBool());
    m_store->setCostCapUSD(20.5);
    EXPECT_EQ(capText(), QStringLiteral("$20.50 / session"));
}

// The real engine reads the prices file of the private configuration folder, and reads it again when it changes.
TEST_F(SettingsViewTest, AnIgnoredPricesFileIsToldBelowTheCapInLightAndDark)
{
    const QString pricesFile = m_xdg.configHome() + QStringLiteral("/Gaugewell/prices.json");
    ASSERT_TRUE(test::writeTextFile(pricesFile, "{\n  \"models\": {\n    \"claude-opus-6\": {\"input\": 7}\n  }\n}\n"));
    QTemporaryDir logs;
    UsageEngine engine(std::filesystem::path(logs.path().toStdString()), UsageEngine::Intervals{200ms, 100ms, 1h});
    engine.start();
    QQuickWindow* window =
        m_harness.loadWindow(QStringLiteral("SettingsWindow.qml"),
                             {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(m_store.get())},
                              {QStringLiteral("engine"), QVariant::fromValue<QObject*>(&engine)}});
    ASSERT_TRUE(window);
    QQuickItem* note = m_harness.find(QStringLiteral("pricesNote"));
    ASSERT_TRUE(note);
    const QString expected = QStringLiteral(R"(Prices file ignored: line 3: "output" is missing)");
    // Read without waiting: the problem with the file has to be known by the time the engine is
    // started and the window loaded.
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->property("text").toString(), expected);
    // The accessible name is what assistive tools such as screen readers get, so it has to carry
    // the same message as the visible text.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(note)->text(QAccessible::Name), expected);

    // Below the cap's explanation, and the window grows to hold it.
    const QPalette platformPalette = QGuiApplication::palette();
    // The palette belongs to the whole application. The guard puts it back even when a failed
    // assertion leaves the test early, so later tests don't inherit the dark one.
    const auto restorePalette = qScopeGuard([&] { QGuiApplication::setPalette(platformPalette); });
    for (const bool isDark : {false, true}) {
        SCOPED_TRACE(isDark ? "dark" : "light");
        QGuiApplication::setPalette(themePalette(isDark));
        // Grabbed after the palette is set, so the image and the note's colour read below belong
        // to the same theme.
        const QImage image = m_harness.grab();
        const QRectF noteRect = ViewHarness::sceneRect(*note);
        EXPECT_GT(noteRect.top(), ViewHarness::sceneRect(*m_harness.find(QStringLiteral("capExplanation"))).bottom());
        EXPECT_GT(window->height(), 340);
        EXPECT_EQ(window->minimumHeight(), window->height());
        EXPECT_EQ(window->maximumHeight(), window->height());
        for (const char* name : {"usageWindowSection", "notificationsSection", "systemSection"})
            EXPECT_LE(ViewHarness::sceneRect(*m_harness.find(QString::fromLatin1(name))).bottom(), window->height());
        const QColor text = note->property("color").value<QColor>();
        // Four pixels left of the note at half its height, clear of the letters, so this is the
        // background that the text stands on.
        const QColor behind = image.pixelColor(QPoint(qRound(noteRect.left()) - 4, qRound(noteRect.center().y())));
        // 4.5 to 1 is the usual accessibility minimum for text of normal size, and it has to hold
        // in both themes.
        EXPECT_GE(test::contrastRatio(text, behind), 4.5)
            << qPrintable(text.name()) << " on " << qPrintable(behind.name());
        // The ratio uses the colour the note declares; counting pixels shows that it is really
        // drawn in that colour.
        EXPECT_GT(ViewHarness::countPixelsNear(image, noteRect, text, 40), 20);
    }

    // Mended: the line goes, and the window is back to its size.
    ASSERT_TRUE(test::writeTextFile(pricesFile, R"({"models": {"claude-opus-6": {"input": 7, "output": 35}}})"));
    EXPECT_TRUE(test::waitUntil([&] { return !note->isVisible(); }));
    // Read as soon as the note is hidden, so the height has to shrink along with it.
    EXPECT_EQ(window->height(), 340);
}

TEST_F(SettingsViewTest, KeyboardFocusIsVisibleAndEscOrCtrlWCloses)
{
    QQuickWindow* window = loadWindow();
    ASSERT_TRUE(window);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QQuickItem* slider = m_harness.find(QStringLiteral("capSlider"));
    QQuickItem* warnings = m_harness.find(QStringLiteral("warningsSwitch"));
    ASSERT_TRUE(slider && warnings);
    const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
    // A missing ring and a hidden one both count as 0, so one comparison serves for focused and
    // unfocused controls. Only the ring's own rectangle is searched, which keeps highlight colour
    // elsewhere in the control out of the count.
    const auto ringPixels = [&](const QImage& image, const QQuickItem& control) {
        const auto* ring = control.findChild<QQuickItem*>(QStringLiteral("focusRing"));
        if (!ring || !ring->isVisible())
            return 0;
        return ViewHarness::countPixelsNear(image, ViewHarness::sceneRect(*ring), highlight, 8);
    };

    // Tab reaches the slider, whose knob gets a ring; the arrow keys move it by a step.
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(slider->hasActiveFocus());
    QImage image = m_harness.grab();
    EXPECT_GT(ringPixels(image, *slider), 20);
    EXPECT_EQ(ringPixels(image, *warnings), 0);
    QTest::keyClick(window, Qt::Key_Right);
    // One step up from the default 13.6 would be 14.1, but the store has to get the value on the
    // scale, 14.0.
    EXPECT_EQ(m_store->costCapUSD(), 14.0);

    // Then the switch, which Space turns.
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(warnings->hasActiveFocus());
    image = m_harness.grab();
    EXPECT_GT(ringPixels(image, *warnings), 20);
    // The ring has to move with the focus and not stay on the slider.
    EXPECT_EQ(ringPixels(image, *slider), 0);
    QTest::keyClick(window, Qt::Key_Space);
    // Warnings are on by default, so one press of Space turns them off.
    EXPECT_FALSE(m_store->notificationsEnabled());

    // Esc closes the window whichever control has the focus, and so does Ctrl+W.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Shown again to try the second way of closing. It must be active once more before the key is
    // sent, as hiding took the activation away.
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace gaugewell
