/*
 * Draws the window's cost, as a share of the cap, over the span that HistoryModel chooses. A
 * change of model, history, span, cursor or colour only schedules a repaint; paint then reads the
 * model afresh, so the chart keeps no copy of its data. The helpers share one geometry: time runs
 * linearly from spanStart to spanEnd across plotArea, and shares from 0 to 1 run from its bottom
 * to its top. Those that read the model dereference it and its history unchecked, so paint must
 * test both first.
 */
#include "views/WindowChart.h"

#include "core/LocalCalendar.h"
#include "core/UsageState.h"
#include "views/HistoryModel.h"
#include "views/UsageStyle.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace gaugewell {
namespace {

using namespace std::chrono;

constexpr qreal labelWidth = 34;
constexpr qreal timeHeight = 16;
constexpr qreal fillOpacity = 0.22;

// The higher threshold is tested first, since a critical share also passes the warning test. A
// share equal to a threshold already takes that state's colour, which is how the guides get
// theirs.
QColor stateColor(double share)
{
    UsageState state = UsageState::healthy;
    if (share >= criticalThreshold)
        state = UsageState::critical;
    else if (share >= warningThreshold)
        state = UsageState::warning;
    return UsageStyle::toQColor(color(state));
}

QFont smallFont()
{
    QFont font;
    font.setPixelSize(9);
    return font;
}

} // namespace

WindowChart::WindowChart(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The two colours are MEMBER properties without a setter of their own, so the repaint has to
    // hang on their signal.
    connect(this, &WindowChart::colorsChanged, this, [this] { update(); });
}

void WindowChart::setModel(HistoryModel* model)
{
    if (model == m_model)
        return;
    // Without this the old model, if it still lives, would go on triggering repaints of a chart
    // that no longer shows it.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &HistoryModel::historyChanged, this, [this] { update(); });
        connect(m_model, &HistoryModel::spanHoursChanged, this, [this] { update(); });
    }
    Q_EMIT modelChanged();
    update();
}

void WindowChart::setCursorFraction(double fraction)
{
    if (fraction == m_cursorFraction)
        return;
    // Stored as given: a negative value means no cursor, and paintCursor clamps one above 1.
    m_cursorFraction = fraction;
    Q_EMIT cursorFractionChanged();
    update();
}

QRectF WindowChart::plotArea() const
{
    // An item of 334 by 122 leaves a plot of 294 by 100. The lower bound of 0 keeps a tiny item
    // from giving a negative size; paint skips an empty plot.
    return QRectF(labelWidth, 6, std::max(0.0, width() - labelWidth - 6), std::max(0.0, height() - 6 - timeHeight));
}

double WindowChart::fractionAt(double x) const
{
    const QRectF plot = plotArea();
    // With a 294 wide plot starting at 34, x = 181 gives 0.5. Positions over the labels clamp to
    // 0, so the result never reads as "no cursor".
    return plot.width() > 0 ? std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0) : 0.0;
}

void WindowChart::paint(QPainter* painter)
{
    const QRectF plot = plotArea();
    if (plot.isEmpty())
        return;
    painter->setFont(smallFont());
    paintGuides(*painter, plot);
    if (!m_model || !m_model->history())
        return;
    // Later layers cover earlier ones: the curve lies over the guides, the cursor over everything.
    paintCurve(*painter, plot);
    paintTimes(*painter, plot);
    paintLimitHits(*painter, plot);
    paintCursor(*painter, plot);
}

// A small triangle hanging from the top for each hit, larger where the cursor shows it.
void WindowChart::paintLimitHits(QPainter& painter, const QRectF& plot) const
{
    const TimePoint start = m_model->spanStart();
    const double span = duration<double>(m_model->spanEnd() - start).count();
    // The span divides below, so an empty one draws no markers.
    if (span <= 0)
        return;
    const auto shown = m_cursorFraction >= 0 ? m_model->limitHitNear(m_cursorFraction) : std::nullopt;
    painter.setPen(Qt::NoPen);
    for (const LimitHitUsage& each : m_model->limitHitsInSpan()) {
        const qreal x = plot.left() + duration<double>(each.hit.at - start).count() / span * plot.width();
        // Half the triangle's width: 4 gives a marker 8 wide and 6.4 deep, 5.5 one 11 wide and 8.8
        // deep.
        const qreal half = shown && shown->hit == each.hit ? 5.5 : 4;
        const UsageState state = each.hit.kind == LimitKind::other ? UsageState::warning : UsageState::critical;
        painter.setBrush(UsageStyle::toQColor(color(state)));
        const QPointF corners[] = {QPointF(x - half, plot.top()), QPointF(x + half, plot.top()),
                                   QPointF(x, plot.top() + 1.6 * half)};
        painter.drawPolygon(corners, 3);
    }
}

void WindowChart::paintGuides(QPainter& painter, const QRectF& plot) const
{
    painter.setPen(QPen(m_gridColor, 1));
    painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
    for (const double share : {warningThreshold, criticalThreshold, 1.0}) {
        // On a plot 100 high, a share of 0.9 lies 90 above the bottom and the cap's solid line on
        // the top edge.
        const qreal y = plot.bottom() - share * plot.height();
        QPen pen(stateColor(share), 1, share < 1.0 ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(m_labelColor);
        painter.drawText(QRectF(0, y - 6, labelWidth - 4, 12), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(qRound(share * 100)) + QLatin1Char('%'));
    }
}

void WindowChart::paintCurve(QPainter& painter, const QRectF& plot) const
{
    const UsageHistory& history = *m_model->history();
    const TimePoint start = m_model->spanStart();
    const TimePoint end = m_model->spanEnd();
    const double span = duration<double>(end - start).count();
    if (span <= 0)
        return;
    const auto xAt = [&](TimePoint at) {
        return plot.left() + duration<double>(at - start).count() / span * plot.width();
    };
    const auto& steps = history.steps;
    std::optional<QPointF> previousEnd;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // A step's cost holds until the next step, the last one's until the span's end. Clipping
        // to the span keeps the step already running at its start: with a start at 12:00 and steps
        // at 11:00 and 13:00, the first is drawn from 12:00 to 13:00. Steps wholly outside, or
        // sharing their instant with the next, come out empty and are skipped. This relies on the
        // steps being in time order.
        const TimePoint from = std::max(steps[index].at, start);
        const TimePoint to = index + 1 < steps.size() ? std::min(steps[index + 1].at, end) : end;
        if (to <= from)
            continue;
        // Costs over the cap run flat along the top: $17.00 of $13.60 is 1.25 and is drawn as 1.
        const double share = std::clamp(steps[index].costUSD / history.costCapUSD, 0.0, 1.0);
        const qreal y = plot.bottom() - share * plot.height();
        const QRectF stretch(QPointF(xAt(from), y), QPointF(xAt(to), plot.bottom()));
        const QColor colour = stateColor(share);
        QColor fill = colour;
        fill.setAlphaF(fillOpacity);
        painter.fillRect(stretch, fill);
        painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::FlatCap));
        // The riser from the previous level takes the new stretch's colour; the first visible
        // stretch has nothing to join.
        if (previousEnd)
            painter.drawLine(*previousEnd, QPointF(stretch.left(), y));
        painter.drawLine(QPointF(stretch.left(), y), QPointF(stretch.right(), y));
        previousEnd = QPointF(stretch.right(), y);
    }
}

void WindowChart::paintTimes(QPainter& painter, const QRectF& plot) const
{
    const TimePoint start = m_model->spanStart();
    const TimePoint end = m_model->spanEnd();
    const double span = duration<double>(end - start).count();
    painter.setPen(m_labelColor);
    const auto label = [&](TimePoint at, const QString& text) {
        const qreal x = plot.left() + duration<double>(at - start).count() / span * plot.width();
        painter.setPen(QPen(m_gridColor, 1));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
        painter.setPen(m_labelColor);
        painter.drawText(QRectF(x - 20, plot.bottom() + 3, 40, timeHeight - 3), Qt::AlignCenter, text);
    };
    if (m_model->spanHours() >= HistoryModel::dayCount * 24) {
        static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (const DayUsage& day : m_model->history()->days) {
            // A day that began at or before the span's start would have its mark on or left of the
            // plot's edge.
            if (day.start > start)
                label(day.start, QString::fromLatin1(weekdays[weekday{sys_days{day.date}}.c_encoding()]));
        }
        return;
    }
    // Every third full hour of local time, found in quarter hours so zones a half hour off UTC get them too.
    using Quarters = duration<std::int64_t, std::ratio<900>>;
    // Rounding up keeps the first mark inside the span: from 14:10 the search begins at 14:15 and,
    // in steps of a quarter hour, first labels 15:00, then 18:00.
    for (TimePoint at = ceil<Quarters>(start); at < end; at += Quarters{1}) {
        const std::string clock = LocalCalendar::clockText(at);
        if (clock.ends_with(":00") && std::stoi(clock.substr(0, 2)) % 3 == 0)
            label(at, QString::fromStdString(clock));
    }
}

void WindowChart::paintCursor(QPainter& painter, const QRectF& plot) const
{
    if (m_cursorFraction < 0)
        return;
    const auto step = m_model->stepAt(m_cursorFraction);
    if (!step)
        return;
    const qreal x = plot.left() + std::clamp(m_cursorFraction, 0.0, 1.0) * plot.width();
    // The same clamp as in paintCurve, so the dot sits on the curve even over the cap.
    const double share = std::clamp(step->costUSD / m_model->history()->costCapUSD, 0.0, 1.0);
    painter.setPen(QPen(m_labelColor, 1));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.setBrush(stateColor(share));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(x, plot.bottom() - share * plot.height()), 3.5, 3.5);
}

} // namespace gaugewell
