#pragma once

#include "core/UsageHistory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace gaugewell {

class UsageEngine;

/// What the History window shows: the engine's history of the last week while the window wants it, the span the
/// chart shows (the last 24 hours or 7 days), and the texts of its days, its cursor and its summary.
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

public:
    static constexpr int dayCount = 7;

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

    /// Sets the history directly, where no engine reads one (previews, tests).
    void setHistory(UsageHistory history);
    const std::optional<UsageHistory>& history() const { return m_history; }

    /// Wanted and not yet read.
    bool isLoading() const { return m_isActive && !m_history; }

    /// One map per day, oldest first: weekday ("Mon"), dateText ("Jun 2"), costText ("$12.34"), peakPercent
    /// (0…1), peakText ("84% at 14:03"), state (a UsageState value), accessibleText (a sentence).
    QVariantList days() const;

    /// The chart in words: its span, the window's peak and when, the time at 90 % or more and at the cap.
    QString summary() const;

    /// The chart's span: [start, end], end being the history's `now`.
    TimePoint spanStart() const;
    TimePoint spanEnd() const;

    /// Where the cursor stands, `fraction` (0…1) of the way through the span: its instant, and the window's
    /// cost there. Nullopt without a history.
    std::optional<WindowStep> stepAt(double fraction) const;
    /// The cursor's line: "Tue 14:03 · 84% · $11.42"; empty without a history.
    Q_INVOKABLE QString cursorText(double fraction) const;

Q_SIGNALS:
    void engineChanged();
    void activeChanged();
    void spanHoursChanged();
    void historyChanged();
    void summaryChanged();

private:
    void wantHistory();
    void takeEngineHistory();

    QPointer<UsageEngine> m_engine;
    std::optional<UsageHistory> m_history;
    int m_spanHours = 24;
    bool m_isActive = false;
};

} // namespace gaugewell
