/*
 * Supplies tool-bar icons that are drawn rather than loaded. drawShape traces one TProgramIcon as
 * strokes and filled polygons on a 24 x 24 grid. DrawnIconEngine is the QIcon engine: it scales
 * the painter to the rectangle asked for, picks the ink from the application palette by icon mode
 * and calls drawShape. Its pixmap methods paint into a transparent pixmap through the same paint,
 * so every size and device pixel ratio comes from one drawing. DrawnIcon wraps a new engine in a
 * QIcon, and ProgramIcon hands that icon to QIcon::fromTheme as the fallback for a theme name.
 */
#include "app/programicons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <array>

namespace ts {
namespace {

// Draws on a 24 x 24 grid; the painter is scaled to the rectangle asked for.
void drawShape(QPainter& p, TProgramIcon shape, const QColor& ink)
{
    // The pen is not cosmetic, so its 2-unit width scales with the painter: 2 pixels at a 24-pixel
    // icon, 4 at 48. Round caps and joins keep line ends soft at any size.
    QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Fills one polygon in the ink, then puts back the empty brush, so the rectangles and ellipses
    // drawn later in other cases stay hollow.
    const auto filled = [&](std::initializer_list<QPointF> points) {
        QPolygonF polygon(points);
        p.setBrush(ink);
        p.drawPolygon(polygon);
        p.setBrush(Qt::NoBrush);
    };
    switch (shape) {
    case TProgramIcon::Play: filled({{7, 4}, {20, 12}, {7, 20}}); break;
    case TProgramIcon::Stop:
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
        break;
    case TProgramIcon::SeekBackward:
        filled({{12, 5}, {3, 12}, {12, 19}});
        filled({{21, 5}, {12, 12}, {21, 19}});
        break;
    case TProgramIcon::SeekForward:
        filled({{3, 5}, {12, 12}, {3, 19}});
        filled({{12, 5}, {21, 12}, {12, 19}});
        break;
    case TProgramIcon::SkipBackward:
        p.drawLine(QPointF(4, 5), QPointF(4, 19));
        filled({{13, 5}, {5, 12}, {13, 19}});
        filled({{21, 5}, {13, 12}, {21, 19}});
        break;
    case TProgramIcon::SkipForward:
        p.drawLine(QPointF(20, 5), QPointF(20, 19));
        filled({{3, 5}, {11, 12}, {3, 19}});
        filled({{11, 5}, {19, 12}, {11, 19}});
        break;
    case TProgramIcon::Mute:
        filled({{3, 9}, {7, 9}, {12, 4}, {12, 20}, {7, 15}, {3, 15}});
        p.drawLine(QPointF(15, 9), QPointF(21, 15));
        p.drawLine(QPointF(21, 9), QPointF(15, 15));
        break;
    case TProgramIcon::Fullscreen:
        // Each corner: where it is and which way its two strokes go.
        for (const auto& [x, y, dx, dy] : std::array<std::array<int, 4>, 4>{
                 {{3, 3, 1, 1}, {21, 3, -1, 1}, {3, 21, 1, -1}, {21, 21, -1, -1}}}) {
            // Each corner gets two 6-unit strokes pointing inward: the top-left corner at (3, 3)
            // gets strokes to (9, 3) and (3, 9), and the bottom-right one at (21, 21) gets strokes
            // to (15, 21) and (21, 15).
            p.drawLine(QPointF(x, y), QPointF(x + 6 * dx, y));
            p.drawLine(QPointF(x, y), QPointF(x, y + 6 * dy));
        }
        break;
    case TProgramIcon::VideoOnly:
        p.drawRoundedRect(QRectF(3, 4, 18, 13), 1.5, 1.5);
        p.drawLine(QPointF(8, 20), QPointF(16, 20));
        filled({{10, 7.5}, {15, 10.5}, {10, 13.5}});
        break;
    case TProgramIcon::ListSide:
        p.drawRect(QRectF(3, 4, 18, 16));
        p.drawLine(QPointF(9, 4), QPointF(9, 20));
        p.drawLine(QPointF(5, 8), QPointF(7, 8));
        p.drawLine(QPointF(5, 12), QPointF(7, 12));
        p.drawLine(QPointF(5, 16), QPointF(7, 16));
        break;
    case TProgramIcon::Deinterlace:
        for (int y = 5; y <= 19; y += 4)
            p.drawLine(QPointF(y % 8 == 5 ? 3 : 6, y), QPointF(y % 8 == 5 ? 18 : 21, y));
        break;
    case TProgramIcon::SelectAll:
        p.drawRect(QRectF(3, 3, 18, 18));
        // Three rows, at y 8, 12 and 16, each a short mark from 6 to 8 and a longer line from 11
        // to 18, inside the square.
        for (int y = 8; y <= 16; y += 4) {
            p.drawLine(QPointF(6, y), QPointF(8, y));
            p.drawLine(QPointF(11, y), QPointF(18, y));
        }
        break;
    case TProgramIcon::TimeShift:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
        break;
    case TProgramIcon::Help: {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        QPainterPath hook;
        hook.moveTo(9, 9.5);
        hook.cubicTo(9, 6, 15, 6, 15, 9.5);
        hook.cubicTo(15, 11.5, 12, 12, 12, 14.5);
        p.drawPath(hook);
        // The dot of the question mark is a small filled ellipse, unlike the hollow circle and
        // hook above it.
        p.setBrush(ink);
        p.drawEllipse(QPointF(12, 17.5), 0.8, 0.8);
        break;
    }
    case TProgramIcon::Settings:
        for (int y : {6, 12, 18}) {
            p.drawLine(QPointF(3, y), QPointF(21, y));
        }
        // The three knobs sit at different x on the three lines and are filled, so each one covers
        // the line beneath it.
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 6), 2, 2);
        p.drawEllipse(QPointF(16, 12), 2, 2);
        p.drawEllipse(QPointF(10, 18), 2, 2);
        break;
    case TProgramIcon::SceneList:
        for (int y : {4, 10, 16}) {
            p.drawRect(QRectF(3, y, 6, 4));
            p.drawLine(QPointF(12, y + 2), QPointF(21, y + 2));
        }
        break;
    case TProgramIcon::Delete:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case TProgramIcon::Insert:
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        break;
    case TProgramIcon::Title:
        p.drawLine(QPointF(5, 5), QPointF(19, 5));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(9, 19), QPointF(15, 19));
        break;
    case TProgramIcon::Save:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 1.5, 1.5);
        p.drawRect(QRectF(8, 4, 8, 5));
        p.drawRect(QRectF(7, 13, 10, 7));
        break;
    }
}

class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(TProgramIcon shape) : shape_(shape) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QGuiApplication::palette();
        // A disabled icon takes the palette's disabled button text colour, and every other mode
        // takes the active one. Selected then overrides this with the highlighted text colour, so
        // the glyph reads on a selection background.
        QColor ink = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        if (mode == QIcon::Selected)
            ink = palette.color(QPalette::HighlightedText);
        // save and restore leave the caller's transform, render hints, pen and brush as they were
        // after the drawing.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Translation comes first, so grid points are scaled and then moved to the rectangle. For
        // a 32 x 32 rect the factor is 32/24, so grid point (12, 12) lands at the rect's centre
        // (16, 16).
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        drawShape(*painter, shape_, ink);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // Transparent, so only the strokes show over whatever the icon is placed on.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap holds size times scale device pixels: a 24 x 24 request at scale 2 paints 48
        // x 48. setDevicePixelRatio below then makes it report 24 x 24 logical pixels.
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the QPainter before the ratio is set and the pixmap is
            // returned, so no painter is still active on it then.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size * scale), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    // A vector drawing fits any size, so the size asked for is the size given.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The shape is the engine's only state, so a clone needs nothing else.
    QIconEngine* clone() const override { return new DrawnIconEngine(shape_); }
    QString key() const override { return QStringLiteral("tapestamp-drawn"); }

private:
    TProgramIcon shape_;
};

}  // namespace

QIcon DrawnIcon(TProgramIcon shape)
{
    return QIcon(new DrawnIconEngine(shape));
}

QIcon ProgramIcon(const char* themeName, TProgramIcon shape)
{
    // The drawn icon is used only when the current icon theme has no icon of that name.
    return QIcon::fromTheme(QString::fromLatin1(themeName), DrawnIcon(shape));
}

}  // namespace ts
