#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace gaugewell::test {

/// The tray program's control interface and the tray's watcher, as the tests reach them on the bus.
inline const QString controlService = QStringLiteral("io.github.gaugewell.Gaugewell");
inline const QString controlPath = QStringLiteral("/io/github/gaugewell/Gaugewell");
inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

/// One assistant reply of the default model at `at`, on three lines as the assistant writes it today: 1,000,000
/// output tokens cost $15, so 380,800 of them are 42 % of the $13.60 cap.
QByteArray replyLine(const QDateTime& at, int outputTokens);

/// Appends `lines` to the log of project "p" under `home`'s ~/.claude/projects; false when it cannot be written.
bool appendToProjectLog(const QString& home, const QByteArray& lines);

/// Where the end-to-end tests keep their screenshots: $GAUGEWELL_SCREENSHOT_DIR, else build/screenshots.
QString screenshotFolder();

} // namespace gaugewell::test
