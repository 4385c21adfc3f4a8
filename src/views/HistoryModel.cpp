/*
 * Turns the usage history of a UsageEngine into texts and lists for a view: day entries, cost
 * shares, a line for the cursor and a spoken summary. While the model is active it asks the engine
 * for history; takeEngineHistory() passes each result to setHistory(), which stores it with its
 * replies, signals and recomputes the shares. Days, cursor line and summary are instead built from
 * the stored history on each call. The span ends at the history's madeAt rather than at the
 * current time, so all texts agree with the data they describe.
 */
#include "views/HistoryModel.h"

#include "core/LimitText.h"
#include "core/LocalCalendar.h"
#include "core/TextFormat.h"
#include "core/UsageState.h"
#include "engine/UsageEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gaugewell {
namespace {

using namespace std::chrono;

constexpr std::array<const char*, 7> weekdayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> fullWeekdayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QString dollars(double amount)
{
    return QLatin1Char('$') + text(formatFixed(amount, 2));
}

// Caps the share at 1.0, so that spending of 12 against a cap of 10 is shown as the full cap, not
// as 1.2 of it. shareText() has no such cap.
QString percentText(double share)
{
    return QString::number(truncatedPercent(std::min(share, 1.0))) + QLatin1Char('%');
}

QString durationText(double seconds)
{
    return seconds > 0 ? text(formatCountdown(seconds)) : QStringLiteral("none");
}

// Healthy, warning or critical by the share the window reached; idle when it stayed empty.
UsageState stateOfShare(double share)
{
    // The critical test has to come before the warning one, or a share that passes both would be
    // reported as a warning.
    if (share <= 0)
        return UsageState::idle;
    if (share >= criticalThreshold)
        return UsageState::critical;
    return share >= warningThreshold ? UsageState::warning : UsageState::healthy;
}

unsigned weekdayIndex(year_month_day date)
{
    // c_encoding() counts from Sunday as 0, which is why both weekday tables start with Sunday.
    return weekday{sys_days{date}}.c_encoding();
}

QString dateText(year_month_day date)
{
    // Months count from 1 and the table from 0: March is 3 and reads entry 2.
    return QString::fromLatin1(monthNames[static_cast<unsigned>(date.month()) - 1]) + QLatin1Char(' ') +
           QString::number(static_cast<unsigned>(date.day()));
}

QString dayAndTime(TimePoint instant)
{
    return QString::fromLatin1(weekdayNames[weekdayIndex(LocalCalendar::localDate(instant))]) + QLatin1Char(' ') +
           text(LocalCalendar::clockText(instant));
}

// "5-hour limit reached at 14:05".
QString limitHitText(const LimitHitUsage& each)
{
    const QString kind = each.hit.kind == LimitKind::weekly     ? QStringLiteral("Weekly limit")
                         : each.hit.kind == LimitKind::fiveHour ? QStringLiteral("5-hour limit")
                                                                : QStringLiteral("Limit");
    return kind + QStringLiteral(" reached at ") + text(LocalCalendar::clockText(each.hit.at));
}

// The day's row: "Limit 14:05", "2 limits", or nothing.
QString dayLimitText(const DayUsage& day)
{
    if (day.limitHits.empty())
        return {};
    if (day.limitHits.size() == 1)
        return QStringLiteral("Limit ") + text(LocalCalendar::clockText(day.limitHits.front().hit.at));
    return QString::number(day.limitHits.size()) + QStringLiteral(" limits");
}

// "; 5-hour limit reached at 14:05, weekly limit reached at 16:20", for the day's sentence.
QString spokenLimits(const DayUsage& day)
{
    QString spoken;
    for (const LimitHitUsage& each : day.limitHits) {
        const QString hitText = limitHitText(each);
        // An empty `spoken` marks the first hit, which opens with the semicolon; later ones follow
        // a comma in lower case. Without hits the result stays empty and adds nothing to the day's
        // sentence.
        spoken += (spoken.isEmpty() ? QStringLiteral("; ") + hitText : QStringLiteral(", ") + hitText.toLower());
    }
    return spoken;
}

// The entry's peakPercent is a fraction from 0 to 1, clamped, while the state is judged on the
// unclamped share. The spoken text uses the full weekday name, the visible one the short name.
QVariantMap dayEntry(const DayUsage& day)
{
    const QString peak =
        percentText(day.peakPercent) + QStringLiteral(" at ") + text(LocalCalendar::clockText(day.peakAt));
    const QString dayName =
        QString::fromLatin1(fullWeekdayNames[weekdayIndex(day.date)]) + QLatin1Char(' ') + dateText(day.date);
    // A quiet day has no peak worth reading out.
    const QString spoken = day.costUSD > 0 || day.peakPercent > 0
                               ? dayName + QStringLiteral(": ") + dollars(day.costUSD) +
                                     QStringLiteral(" spent, the window peaked at ") + peak
                               : dayName + QStringLiteral(": nothing spent");
    return {
        {QStringLiteral("weekday"), QString::fromLatin1(weekdayNames[weekdayIndex(day.date)])},
        {QStringLiteral("dateText"), dateText(day.date)},
        {QStringLiteral("costText"), dollars(day.costUSD)},
        {QStringLiteral("peakPercent"), std::clamp(day.peakPercent, 0.0, 1.0)},
        {QStringLiteral("peakText"), peak},
        {QStringLiteral("state"), static_cast<int>(stateOfShare(day.peakPercent))},
        {QStringLiteral("limitText"), dayLimitText(day)},
        {QStringLiteral("accessibleText"), spoken + spokenLimits(day)},
    };
}

QString shareText(double share)
{
    return QString::number(truncatedPercent(share)) + QStringLiteral(" %");
}

QVariantMap bar(const QString& name, double costUSD, double share, const QString& scope)
{
    // A share that is not finite becomes 0 here, because std::clamp would let a NaN through to the
    // view.
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("costText"), dollars(costUSD)},
        {QStringLiteral("shareText"), shareText(share)},
        {QStringLiteral("share"), std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0},
        {QStringLiteral("accessibleText"), name + QStringLiteral(": ") + dollars(costUSD) + QStringLiteral(", ") +
                                               shareText(share) + QStringLiteral(" of ") + scope},
    };
}

// The first entries as bars of their own, the rest together as "Other".
template <typename Entry, typename NameOf>
QVariantList barsOf(const std::vector<Entry>& entries, double totalUSD, const QString& scope, NameOf nameOf)
{
    // Entries keep the order they arrive in, so the caller's order decides which get their own
    // bar. With a total of 10 and leftover entries of 0.75 and 0.25, "Other" costs 1 and has a
    // share of 0.1. A total of 0 gives a share of 0 instead of a division by zero.
    QVariantList bars;
    double otherUSD = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index < HistoryModel::barCount)
            bars.push_back(bar(nameOf(entries[index]), entries[index].costUSD, entries[index].share, scope));
        else
            otherUSD += entries[index].costUSD;
    }
    if (entries.size() > HistoryModel::barCount)
        bars.push_back(bar(QStringLiteral("Other"), otherUSD, totalUSD == 0 ? 0.0 : otherUSD / totalUSD, scope));
    return bars;
}

// `scope` ends the spoken line of each bar: "…, 62 % of the last 24 hours".
QVariantMap sharesOf(const UsageBreakdown& breakdown, const QString& title, const QString& scope)
{
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("costText"), dollars(breakdown.costUSD)},
        {QStringLiteral("projects"), barsOf(breakdown.byProject, breakdown.costUSD, scope,
                                            [](const ProjectUsage& entry) { return text(entry.name); })},
        {QStringLiteral("models"),
         barsOf(breakdown.byModel, breakdown.costUSD, scope,
                [](const ModelUsage& entry) { return entry.model ? text(*entry.model) : QStringLiteral("No model"); })},
    };
}

QString spanTitle(int spanHours)
{
    // The same comparison decides the start in spanStart() and the reach in limitHitNear(); change
    // them together, or the title would name another span than the figures cover.
    return spanHours >= HistoryModel::dayCount * 24 ? QStringLiteral("Last 7 days") : QStringLiteral("Last 24 hours");
}

} // namespace

HistoryModel::~HistoryModel()
{
    // Withdraws the request made by wantHistory(). An inactive model has none to withdraw, as
    // setActive(false) already sent 0.
    if (m_engine && m_isActive)
        m_engine->setHistoryDays(0);
}

QObject* HistoryModel::engine() const
{
    return m_engine;
}

void HistoryModel::setEngine(QObject* engine)
{
    // An object of another type casts to null and so detaches the model, just as passing null
    // does.
    auto* const usageEngine = qobject_cast<UsageEngine*>(engine);
    if (usageEngine == m_engine)
        return;
    // The old engine must be let go before m_engine is overwritten: afterwards its signal would
    // still reach this model and its day count could no longer be set back.
    if (m_engine) {
        disconnect(m_engine, nullptr, this, nullptr);
        m_engine->setHistoryDays(0);
    }
    m_engine = usageEngine;
    if (m_engine)
        connect(m_engine, &UsageEngine::historyChanged, this, &HistoryModel::takeEngineHistory);
    Q_EMIT engineChanged();
    wantHistory();
}

void HistoryModel::setActive(bool isActive)
{
    if (isActive == m_isActive)
        return;
    // Set before wantHistory() and takeEngineHistory() run, since both read it. A history given
    // through setHistory() without an engine survives deactivation, because no engine could supply
    // it again.
    m_isActive = isActive;
    // A history is only as fresh as the read that made it: a closed window keeps none.
    if (!isActive && m_engine) {
        m_history.reset();
        m_replies.reset();
    }
    Q_EMIT activeChanged();
    // On activation this may already store a history and send the signals below; they are still
    // needed when the history was just cleared or has yet to arrive.
    wantHistory();
    Q_EMIT historyChanged();
    Q_EMIT summaryChanged();
    updateShares();
}

void HistoryModel::setSpanHours(int hours)
{
    if (hours == m_spanHours)
        return;
    // The days do not depend on the span, so historyChanged is not sent. The shares do, and
    // updateShares() reads the new value.
    m_spanHours = hours;
    Q_EMIT spanHoursChanged();
    Q_EMIT summaryChanged();
    updateShares();
}

void HistoryModel::setHistory(UsageHistory history, std::shared_ptr<const LogReading> replies)
{
    // Both members are replaced before the first signal, so that a handler never sees a new
    // history beside old replies. Null replies are allowed and leave the shares empty.
    m_history = std::move(history);
    m_replies = std::move(replies);
    Q_EMIT historyChanged();
    Q_EMIT summaryChanged();
    updateShares();
}

UsageBreakdown HistoryModel::breakdownBetween(TimePoint from, TimePoint to) const
{
    if (!m_replies)
        return {};
    // Both searches need the lines in ascending time order. The ends are inclusive: from 10:00 to
    // 15:00, replies at 10:00 and 15:00 count, those at 9:59 and 15:01 do not. As the second
    // search starts at `first`, a `to` before `from` gives an empty range, not a reversed one.
    const auto& lines = m_replies->lines;
    const auto first = std::lower_bound(lines.begin(), lines.end(), from,
                                        [](const PricedReply& reply, TimePoint at) { return reply.timestamp < at; });
    const auto last = std::upper_bound(first, lines.end(), to,
                                       [](TimePoint at, const PricedReply& reply) { return at < reply.timestamp; });
    return UsageBreakdown::ofReplies(*m_replies, std::span(first, last));
}

void HistoryModel::updateShares()
{
    // Cleared first, so that a missing history or missing replies leave both maps empty; the
    // signal goes out either way.
    m_windowShares.clear();
    m_spanShares.clear();
    if (m_history && m_replies) {
        const TimePoint now = m_history->madeAt;
        m_windowShares = sharesOf(breakdownBetween(now - windowLength, now), QStringLiteral("This window"),
                                  QStringLiteral("this window"));
        const QString span = spanTitle(m_spanHours);
        m_spanShares = sharesOf(breakdownBetween(spanStart(), now), span, QStringLiteral("the ") + span.toLower());
    }
    Q_EMIT sharesChanged();
}

void HistoryModel::wantHistory()
{
    if (!m_engine)
        return;
    // The request goes out first; a history the engine already holds is then taken at once,
    // without waiting for its next historyChanged.
    m_engine->setHistoryDays(m_isActive ? dayCount : 0);
    if (m_isActive && m_engine->history())
        takeEngineHistory();
}

void HistoryModel::takeEngineHistory()
{
    // The signal stays connected while the model is inactive, so this check keeps a late result
    // from refilling what setActive() cleared.
    if (m_isActive && m_engine && m_engine->history())
        setHistory(*m_engine->history(), m_engine->historyReplies());
}

QVariantList HistoryModel::days() const
{
    QVariantList entries;
    if (!m_history)
        return entries;
    for (const DayUsage& day : m_history->days)
        entries.push_back(dayEntry(day));
    return entries;
}

TimePoint HistoryModel::spanEnd() const
{
    return m_history ? m_history->madeAt : TimePoint{};
}

TimePoint HistoryModel::spanStart() const
{
    if (!m_history)
        return {};
    // The week starts with its first day, where the history's steps start.
    if (m_spanHours >= dayCount * 24 && !m_history->steps.empty())
        return m_history->steps.front().at;
    return spanEnd() - hours{m_spanHours};
}

std::optional<WindowStep> HistoryModel::stepAt(double fraction) const
{
    if (!m_history || m_history->steps.empty())
        return std::nullopt;
    const TimePoint start = spanStart();
    const auto offset = duration_cast<TimePoint::duration>(std::clamp(fraction, 0.0, 1.0) * (spanEnd() - start));
    const TimePoint at = start + offset;
    // A step's cost holds until the next step, so the one before the first later step applies.
    // With steps of $2 at 10:00 and $5 at 12:00, 11:00 gives $2, 12:00 gives $5 and 9:00 gives 0.
    // The result carries the cursor's own time, not the step's.
    const auto& steps = m_history->steps;
    const auto after = std::upper_bound(steps.begin(), steps.end(), at,
                                        [](TimePoint t, const WindowStep& step) { return t < step.at; });
    const double cost = after == steps.begin() ? 0.0 : std::prev(after)->costUSD;
    return WindowStep{at, cost};
}

QString HistoryModel::cursorText(double fraction) const
{
    const auto step = stepAt(fraction);
    if (!step)
        return {};
    QString line = dayAndTime(step->at) + QStringLiteral(" \u00B7 ") +
                   percentText(step->costUSD / m_history->costCapUSD) + QStringLiteral(" \u00B7 ") +
                   dollars(step->costUSD);
    // Looks at the replies of the window that ends at the cursor, not of the whole span. The first
    // project is named as the largest, which relies on byProject being sorted by falling cost.
    const UsageBreakdown window = breakdownBetween(step->at - windowLength, step->at);
    if (!window.byProject.empty() && window.costUSD > 0)
        line += QStringLiteral(" \u00B7 Most: ") + text(window.byProject.front().name) + QStringLiteral(" (") +
                shareText(window.byProject.front().share) + QLatin1Char(')');
    if (const auto hit = limitHitNear(fraction))
        line += QStringLiteral(" \u00B7 ") + limitHitText(*hit);
    return line;
}

std::vector<LimitHitUsage> HistoryModel::limitHitsInSpan() const
{
    std::vector<LimitHitUsage> hits;
    if (!m_history)
        return hits;
    const TimePoint start = spanStart();
    const TimePoint end = spanEnd();
    for (const DayUsage& day : m_history->days) {
        for (const LimitHitUsage& each : day.limitHits) {
            // The history's days can reach back further than the span, so each hit is checked by
            // its time, both ends included.
            if (each.hit.at >= start && each.hit.at <= end)
                hits.push_back(each);
        }
    }
    return hits;
}

std::optional<LimitHitUsage> HistoryModel::limitHitNear(double fraction) const
{
    const auto step = stepAt(fraction);
    if (!step)
        return std::nullopt;
    // The reach is 30 minutes either side on the week and 7.5 minutes on the shorter span, where
    // the same cursor movement covers less time.
    const TimePoint::duration reach =
        m_spanHours >= dayCount * 24 ? TimePoint::duration(minutes{30}) : TimePoint::duration(seconds{450});
    std::optional<LimitHitUsage> nearest;
    for (const LimitHitUsage& each : limitHitsInSpan()) {
        const auto distance = abs(each.hit.at - step->at);
        // With hits at 14:00 and 14:10 and the cursor at 14:06, the second wins by 4 minutes to 6.
        // On a tie the hit listed first stays.
        if (distance <= reach && (!nearest || distance < abs(nearest->hit.at - step->at)))
            nearest = each;
    }
    return nearest;
}

QString HistoryModel::summary() const
{
    const QString span = spanTitle(m_spanHours);
    if (!m_history)
        return span + QStringLiteral(": reading the logs.");
    const TimePoint start = spanStart();
    const TimePoint end = spanEnd();
    const double cap = m_history->costCapUSD;
    std::optional<WindowStep> peak;
    double secondsNearCap = 0;
    double secondsAtCap = 0;
    const auto& steps = m_history->steps;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // Cuts each step to the span: with a start of 10:00, a step from 8:00 to 11:00 counts for
        // one hour. The last step runs to the end, and steps wholly outside come out empty and are
        // skipped.
        const TimePoint from = std::max(steps[index].at, start);
        const TimePoint to = index + 1 < steps.size() ? std::min(steps[index + 1].at, end) : end;
        if (to <= from)
            continue;
        const double cost = steps[index].costUSD;
        // The strict comparison keeps the earliest of several equal peaks.
        if (!peak || cost > peak->costUSD)
            peak = WindowStep{from, cost};
        const double seconds = duration<double>(to - from).count();
        // Time at the cap counts in both sums: with a cap of $10, an hour at $9.50 and half an
        // hour at $10 give 90 minutes near the cap and 30 at it.
        secondsNearCap += cost >= 0.9 * cap ? seconds : 0;
        secondsAtCap += cost >= cap ? seconds : 0;
    }
    QString limits;
    for (const LimitHitUsage& each : limitHitsInSpan())
        limits += (limits.isEmpty() ? QStringLiteral(" The service stopped you: ") : QStringLiteral(", ")) +
                  dayAndTime(each.hit.at) + QStringLiteral(" (") + text(std::string(limitKindLabel(each.hit.kind))) +
                  QStringLiteral(")");
    if (!limits.isEmpty())
        limits += QLatin1Char('.');
    // The limit hits are appended here too, so a stop by the service is still reported when no
    // spending was found.
    if (!peak || peak->costUSD <= 0)
        return span + QStringLiteral(": no spending in the window.") + limits;
    return span + QStringLiteral(": the window peaked at ") + percentText(peak->costUSD / cap) +
           QStringLiteral(" of the ") + dollars(cap) + QStringLiteral(" cap, on ") + dayAndTime(peak->at) +
           QStringLiteral("; ") + durationText(secondsNearCap) + QStringLiteral(" at 90 % or more; ") +
           durationText(secondsAtCap) + QStringLiteral(" at the cap.") + limits;
}

} // namespace gaugewell
