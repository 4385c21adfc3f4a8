#pragma once

#include "core/LogReading.h"
#include "core/UsageBreakdown.h"
#include "core/UsageHistory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace gaugewell {

class UsageEngine;

/// What the History window shows: the engine's history of the last week while the window wants it, the span the
/// chart shows (the last 24 hours or 7 days), the texts of its days, its cursor and its summary, and where the
/// money of the current window and of the span went.
class HistoryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int spanHours READ spanHours WRITE setSpanHours NOTIFY spanHoursChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY historyChanged)
    Q_PROPERTY(QVariantList days READ days NOTIFY historyChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(QVariantMap windowShares READ windowShares NOTIFY sharesChanged)
    Q_PROPERTY(QVariantMap spanShares READ spanShares NOTIFY sharesChanged)

public:
    static constexpr int dayCount = 7;
    /// The bars a list shows; the rest are summed up as one more, "Other".
    static constexpr std::size_t barCount = 8;

    using QObject::QObject;
    ~HistoryModel() override;

    /// The usage engine whose refreshes bring the history; while active, it reads the last week with every refresh.
    QObject* engine() const;
    void setEngine(QObject* engine);

    /// True while the window is shown: only then is the history read.
    bool isActive() const { return m_isActive; }
    void setActive(bool isActive);

    /// 24 or 168.
    int spanHours() const { return m_spanHours; }
    void setSpanHours(int hours);

    /// Sets the history directly, where no engine reads one (previews, tests), with the replies behind it (each
    /// once over its span, oldest first, with their files and texts), without which nothing is broken down.
    void setHistory(UsageHistory history, std::shared_ptr<const LogReading> replies = nullptr);
    const std::optional<UsageHistory>& history() const { return m_history; }

    /// Wanted and not yet read.
    bool isLoading() const { return m_isActive && !m_history; }

    /// One map per day, oldest first: weekday ("Mon"), dateText ("Jun 2"), costText ("$12.34"), peakPercent
    /// (0…1), peakText ("84% at 14:03"), state (a UsageState value), limitText ("Limit 14:05", "2 limits" or empty:
    /// the service's limit messages that day), accessibleText (a sentence).
    QVariantList days() const;

    /// The chart in words: its span, the window's peak and when, the time at 90 % or more and at the cap.
    QString summary() const;

    /// The chart's span: [start, end], end being the history's `now`.
    TimePoint spanStart() const;
    TimePoint spanEnd() const;

    /// Where the cursor stands, `fraction` (0…1) of the way through the span: its instant, and the window's
    /// cost there. Nullopt without a history.
    std::optional<WindowStep> stepAt(double fraction) const;
    /// The cursor's line: "Tue 14:03 · 84% · $11.42 · Most: gaugewell (62 %)", naming the project that had spent
    /// most of the window at that instant, and the limit message it stands on (see limitHitNear): "… · 5-hour limit
    /// reached at 14:05"; empty without a history.
    Q_INVOKABLE QString cursorText(double fraction) const;

    /// The limit messages stamped within the span, oldest first.
    std::vector<LimitHitUsage> limitHitsInSpan() const;
    /// The limit message nearest to the cursor at `fraction`, if one lies within half a keyboard step of it (a
    /// quarter hour over a day, an hour over the week): where the pointer or the arrow keys show it.
    std::optional<LimitHitUsage> limitHitNear(double fraction) const;

    /// The replies stamped from `from` to `to` grouped (their costs summed oldest first); empty without the replies.
    UsageBreakdown breakdownBetween(TimePoint from, TimePoint to) const;

    /// Where the money of the window at the history's `now`, and of the shown span, went: title ("This window",
    /// "Last 24 hours"), costText, and projects and models, each a list of bars (name, costText, shareText,
    /// share 0…1, accessibleText), the top eight and the rest as "Other".
    QVariantMap windowShares() const { return m_windowShares; }
    QVariantMap spanShares() const { return m_spanShares; }

Q_SIGNALS:
    void engineChanged();
    void activeChanged();
    void spanHoursChanged();
    void historyChanged();
    void summaryChanged();
    void sharesChanged();

private:
    void wantHistory();
    void takeEngineHistory();
    void updateShares();

    QPointer<UsageEngine> m_engine;
    std::optional<UsageHistory> m_history;
    std::shared_ptr<const LogReading> m_replies;
    QVariantMap m_windowShares;
    QVariantMap m_spanShares;
    int m_spanHours = 24;
    bool m_isActive = false;
};

} // namespace gaugewell
