#include "app/MenuBarIcon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QVersionNumber>

#include <algorithm>
#include <cmath>
#include <optional>

namespace gaugewell {
namespace {

constexpr double lineWidth = 2.0;
// Arcs this short or shorter are not drawn at all: a round cap alone would read as a dot.
constexpr double minimumDrawnFraction = 0.01;

// The same ring at any size and device pixel ratio: the tray hosts ask for several pixel sizes, and each
// request paints afresh from the values captured here, never from the cache.
class RingIconEngine final : public QIconEngine
{
public:
    RingIconEngine(UsageState state, double fraction, double size) : m_state(state), m_fraction(fraction), m_size(size)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const double edge = std::min(rect.width(), rect.height());
        const QRectF square(rect.x() + (rect.width() - edge) / 2.0, rect.y() + (rect.height() - edge) / 2.0, edge,
                            edge);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        MenuBarIcon::drawRing(*painter, m_state, square, m_fraction, MenuBarIcon::isDarkAppearance());
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The ring is laid out in the logical size so that its stroke keeps the same proportion on a high-density
    // screen. QIcon::pixmap hands `size` in device pixels before Qt 6.8 and in logical pixels from 6.8 on: the Qt
    // running decides, which may be newer than the one built against.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        static const bool isLogicalSize = QLibraryInfo::version() >= QVersionNumber(6, 8);
        const QSizeF logicalSize = isLogicalSize ? QSizeF(size) : QSizeF(size) / scale;
        QPixmap pixmap((logicalSize * scale).toSize());
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), logicalSize.toSize()), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        const int edge = static_cast<int>(std::lround(m_size));
        return {QSize(edge, edge)};
    }

    QString key() const override { return QStringLiteral("gaugewell-ring"); }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new RingIconEngine(m_state, m_fraction, m_size); }

private:
    UsageState m_state;
    double m_fraction;
    double m_size;
};

struct RingCache
{
    double cachedPercent = -1.0;
    std::optional<UsageState> cachedState;
    std::optional<QIcon> cachedImage;
};

RingCache& ringCache()
{
    static RingCache cache;
    return cache;
}

// Opaque greys with a contrast of at least 2:1 (track) and 3:1 (idle ring) on black, white, #2b2b2b and #e8e8e8.
const QColor darkBarTrack(0x5c, 0x5c, 0x5c);
const QColor darkBarIdle(0x84, 0x84, 0x84);
const QColor lightBarTrack(0xa4, 0xa4, 0xa4);
const QColor lightBarIdle(0x74, 0x74, 0x74);

} // namespace

QIcon MenuBarIcon::render(UsageState state, double percent, double size)
{
    const double rounded = roundedFraction(percent);
    RingCache& cache = ringCache();
    if (cache.cachedState == state && cache.cachedPercent == rounded && cache.cachedImage)
        return *cache.cachedImage;

    QIcon icon(new RingIconEngine(state, rounded, size));
    // Keeps its own colours: a host must not recolour it like a symbolic icon.
    icon.setIsMask(false);
    cache.cachedPercent = rounded;
    cache.cachedState = state;
    cache.cachedImage = icon;
    return icon;
}

bool MenuBarIcon::drawRing(QPainter& painter, UsageState state, const QRectF& rect, double fraction, bool isDark)
{
    const QPointF centre = rect.center();
    const double radius = rect.width() * 0.5 - 1.5;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    // Qt's angles run counter-clockwise from three o'clock as seen on screen, so 90° is the top and a
    // negative sweep runs clockwise, whichever way the y axis points.
    QPainterPath track;
    track.arcMoveTo(circle, 90);
    track.arcTo(circle, 90, -360);
    painter.strokePath(track, QPen(trackColor(isDark), lineWidth, Qt::SolidLine, Qt::FlatCap));

    if (fraction > minimumDrawnFraction) {
        QPainterPath arc;
        arc.arcMoveTo(circle, 90);
        arc.arcTo(circle, 90, -360 * fraction);
        painter.strokePath(arc, QPen(arcColor(state, isDark), lineWidth, Qt::SolidLine, Qt::RoundCap));
    }
    return true;
}

double MenuBarIcon::roundedFraction(double percent)
{
    // std::round takes halves away from zero.
    return std::round(percent * 1000) / 1000;
}

QColor MenuBarIcon::trackColor(bool isDark)
{
    return isDark ? darkBarTrack : lightBarTrack;
}

QColor MenuBarIcon::arcColor(UsageState state, bool isDark)
{
    if (state == UsageState::idle)
        return isDark ? darkBarIdle : lightBarIdle;
    const RGBAColor color = nsColor(state);
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.opacity));
}

bool MenuBarIcon::isDarkAppearance()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

} // namespace gaugewell
