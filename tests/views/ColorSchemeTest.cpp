#include "ViewHarness.h"
#include "engine/UsageEngine.h"
#include "platform/linux/PortalColorSchemeSource.h"
#include "support/PortalStandIn.h"
#include "support/PrivateSessionBus.h"
#include "views/PaletteFollower.h"
#include "views/ThemePalette.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gaugewell {
namespace {

using test::ViewHarness;

// Stands in for the settings store, so that the form never touches real settings.
class FixedSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin MEMBER m_launchAtLogin NOTIFY changed)
    Q_PROPERTY(bool notificationsEnabled MEMBER m_notificationsEnabled NOTIFY changed)
    Q_PROPERTY(double costCapUSD MEMBER m_costCapUSD NOTIFY changed)

Q_SIGNALS:
    // The code moc generates for a MEMBER property emits this when a write through the property
    // changes the value.
    void changed();

private:
    bool m_launchAtLogin = true;
    bool m_notificationsEnabled = false;
    double m_costCapUSD = 13.6;
};

// A point of the card's own background: left of the header's icon, on the header's middle line.
QPoint backgroundPoint(const ViewHarness& harness)
{
    const QRectF header = ViewHarness::sceneRect(*harness.find(QStringLiteral("header")));
    return QPoint(qRound(header.left() + 6), qRound(header.center().y()));
}

// The right end of the empty bar's track.
QPoint trackPoint(const ViewHarness& harness)
{
    const QRectF track = ViewHarness::sceneRect(*harness.find(QStringLiteral("track")));
    // The test's engine reads an empty folder, so no fill covers this end; the 8 pixels keep off
    // the edge.
    return QPoint(qRound(track.right() - 8), qRound(track.center().y()));
}

// The desktop's preference comes from a portal on a private bus; the platform's own palette here is light.
TEST(ColorSchemeTest, CardAndSettingsWindowFollowTheDesktopLive)
{
    const QPalette platformPalette = QGuiApplication::palette();
    // The light colours expected at the end are the platform's own, so a dark platform would void
    // the test.
    ASSERT_FALSE(isDarkPalette(platformPalette));
    const auto restorePalette = qScopeGuard([&] { QGuiApplication::setPalette(platformPalette); });
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    // The portal's values as used here: 0 no preference, 1 dark, 2 light.
    test::PortalStandIn portal(bus.openConnection(), 1);
    ASSERT_TRUE(portal.isRegistered());
    PortalColorSchemeSource source(bus.openConnection());
    PaletteFollower follower(source);
    // The views load only after the palette has turned dark, so the first grab tests the start and
    // the second a live change.
    ASSERT_TRUE(test::waitUntil([&] { return follower.isDark(); }));

    QTemporaryDir home;
    UsageEngine engine(std::filesystem::path(home.path().toStdString()), UsageEngine::Intervals{});
    ViewHarness cardHarness;
    ASSERT_TRUE(cardHarness.load(QStringLiteral("PopoverView.qml"),
                                 {{QStringLiteral("engine"), QVariant::fromValue<QObject*>(&engine)}}));
    FixedSettings settings;
    ViewHarness settingsHarness;
    ASSERT_TRUE(settingsHarness.loadWindow(QStringLiteral("SettingsWindow.qml"),
                                           {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(&settings)}}));

    const QPalette dark = themePalette(true);
    const QColor darkWindow = dark.color(QPalette::Window);
    const QColor darkText = dark.color(QPalette::WindowText);
    QImage card = cardHarness.grab();
    EXPECT_TRUE(ViewHarness::isNear(card.pixelColor(backgroundPoint(cardHarness)), darkWindow))
        << qPrintable(card.pixelColor(backgroundPoint(cardHarness)).name());
    // The expected track is mixed from the palette's own window and text colours, so it has to
    // change along with them.
    EXPECT_TRUE(
        ViewHarness::isNear(card.pixelColor(trackPoint(cardHarness)), ViewHarness::blend(darkWindow, darkText, 0.09)));
    const QQuickItem* title = cardHarness.find(QStringLiteral("titleText"));
    // Smoothed glyph edges mix text and background, so pixels near the pure text colour are
    // counted instead of testing one point.
    EXPECT_GT(ViewHarness::countPixelsNear(card, ViewHarness::sceneRect(*title), darkText, 6), 10);
    EXPECT_TRUE(ViewHarness::isNear(settingsHarness.grab().pixelColor(2, 2), darkWindow));

    // The user switches to light: both follow at once, in the platform's own colours.
    portal.setColorScheme(2);
    ASSERT_TRUE(test::waitUntil([&] { return !follower.isDark(); }));
    const QColor lightWindow = platformPalette.color(QPalette::Window);
    card = cardHarness.grab();
    EXPECT_TRUE(ViewHarness::isNear(card.pixelColor(backgroundPoint(cardHarness)), lightWindow))
        << qPrintable(card.pixelColor(backgroundPoint(cardHarness)).name());
    EXPECT_TRUE(
        ViewHarness::isNear(card.pixelColor(trackPoint(cardHarness)),
                            ViewHarness::blend(lightWindow, platformPalette.color(QPalette::WindowText), 0.09)));
    EXPECT_TRUE(ViewHarness::isNear(settingsHarness.grab().pixelColor(2, 2), lightWindow));
}

// A Qt theme already of the preferred kind (a Plasma colour scheme, say) keeps its own colours.
TEST(ColorSchemeTest, APlatformPaletteOfThePreferredKindIsKept)
{
    const QPalette original = QGuiApplication::palette();
    const auto restorePalette = qScopeGuard([&] { QGuiApplication::setPalette(original); });
    QPalette userDark = themePalette(true);
    // A window colour of its own, by which the checks below recognise the user's palette.
    userDark.setColor(QPalette::Window, QColor(0x10, 0x20, 0x30));
    // In place before the follower is built, so that it stands for the platform's palette.
    QGuiApplication::setPalette(userDark);
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    test::PortalStandIn portal(bus.openConnection(), 2);
    PortalColorSchemeSource source(bus.openConnection());
    PaletteFollower follower(source);
    ASSERT_TRUE(test::waitUntil([&] { return !follower.isDark(); }));
    // The user's palette is dark and the preference light, so the built-in light palette takes
    // over.
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), themePalette(false).color(QPalette::Window));

    portal.setColorScheme(1);
    ASSERT_TRUE(test::waitUntil([&] { return follower.isDark(); }));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    portal.setColorScheme(0);
    // isDark() stays true through this change, so the wait is on the source.
    ASSERT_TRUE(test::waitUntil([&] { return source.colorScheme() == ColorSchemeSource::ColorScheme::noPreference; }));
    // With no preference the platform's palette decides, and here that is the dark one.
    EXPECT_TRUE(follower.isDark());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
}

TEST(ColorSchemeTest, WithoutAPortalThePlatformPaletteStays)
{
    const QPalette platformPalette = QGuiApplication::palette();
    const auto restorePalette = qScopeGuard([&] { QGuiApplication::setPalette(platformPalette); });
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << bus.errorString().toStdString();
    PortalColorSchemeSource source(bus.openConnection());
    PaletteFollower follower(source);
    // Nothing is expected to happen, so there is no event to wait for: the condition never holds
    // and the loop runs for its 300 ms.
    test::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(follower.isDark());
    EXPECT_EQ(QGuiApplication::palette(), platformPalette);
}

} // namespace
} // namespace gaugewell

#include "ColorSchemeTest.moc"
