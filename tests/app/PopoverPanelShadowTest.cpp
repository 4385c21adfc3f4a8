/*
 * Writes a small QML card to disk, shows it in a real PopoverPanel and compares the window's
 * geometry with what placement gives for the card alone.
 */
#include "app/PopoverPanel.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <gtest/gtest.h>

using namespace gaugewell;

// A card drawn with room for its shadow hangs by the card's own edges: the room lies outside the placement.
TEST(PopoverPanel, ACardWithAShadowIsPlacedByItsOwnEdges)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("Card.qml"));
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the panel loads it.
    std::ofstream(source.toStdString()) << "import QtQuick\nItem { property real shadowMargin: 16; width: 312; "
                                           "height: 232 }\n";
    QQmlEngine engine;
    PopoverPanel panel(engine, QUrl::fromLocalFile(source), {}, true);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect anchor(available.center().x(), available.top(), 24, 24);
    panel.show(anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.window()));

    // 312 by 232 less 16 on every side leaves a card of 280 by 200.
    const QRect card = PopoverPanel::placement(QSize(280, 200), anchor, available);
    EXPECT_EQ(panel.geometry(), card.adjusted(-16, -16, 16, 16));
    panel.close();
}
