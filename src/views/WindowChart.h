#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace gaugewell {

class HistoryModel;

/// The window's share of the cap over the model's span, drawn as the exact step curve it is: each stretch in
/// the colour of its state, with guides at 70 %, 90 % and 100 %, times of day along the bottom, a marker at the top
/// for each limit message of the service, and a cursor.
class WindowChart : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(gaugewell::HistoryModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(double cursorFraction READ cursorFraction WRITE setCursorFraction NOTIFY cursorFractionChanged)
    Q_PROPERTY(QColor labelColor MEMBER m_labelColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor gridColor MEMBER m_gridColor NOTIFY colorsChanged)

public:
    explicit WindowChart(QQuickItem* parent = nullptr);

    HistoryModel* model() const { return m_model; }
    void setModel(HistoryModel* model);

    /// Where the cursor stands across the span, 0…1; below 0 when there is none.
    double cursorFraction() const { return m_cursorFraction; }
    void setCursorFraction(double fraction);

    /// The span's fraction at x, for a pointer over the chart.
    Q_INVOKABLE double fractionAt(double x) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void modelChanged();
    void cursorFractionChanged();
    void colorsChanged();

private:
    QRectF plotArea() const;
    void paintGuides(QPainter& painter, const QRectF& plot) const;
    void paintCurve(QPainter& painter, const QRectF& plot) const;
    void paintTimes(QPainter& painter, const QRectF& plot) const;
    void paintCursor(QPainter& painter, const QRectF& plot) const;
    void paintLimitHits(QPainter& painter, const QRectF& plot) const;

    QPointer<HistoryModel> m_model;
    double m_cursorFraction = -1;
    QColor m_labelColor{Qt::gray};
    QColor m_gridColor{Qt::lightGray};
};

} // namespace gaugewell
