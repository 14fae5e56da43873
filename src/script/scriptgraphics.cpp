/*
 * Gives scripts a small graphics library: fonts, pens and brushes holding drawing settings, a
 * canvas that draws lines, shapes, text and pictures, and a bitmap that can be sized, loaded and
 * saved. Each script class is backed by a pascal::Object subclass, and its native routines reach
 * that object through argument 0 of the Call. A bitmap and its canvas share one Picture, so
 * resizing or loading the bitmap changes what the canvas paints on. The canvas's font, pen and
 * brush are read-only properties that hand out the canvas's own objects, which the script then
 * edits in place. Every drawing call opens a fresh QPainter set up from the current pen and brush
 * and closes it before returning, so a changed setting applies from the next call.
 */
#include "script/scriptgraphics.h"

#include "script/pascal.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace ts {
namespace {

using pascal::Call;

// Every error in this file ends the native call by throwing std::runtime_error with a message
// meant for the script's user.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// A colour reference 0x00BBGGRR; clNone and the system colours (high byte set) draw
// nothing and black.
QColor colourOf(int64_t c)
{
    // A non-zero high byte marks a value that is not a plain RGB colour. Example: 0x00FF8000 gives
    // red 0, green 128, blue 255.
    if ((c >> 24) != 0)
        return Qt::black;
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The settings read by fontOf when text is drawn or measured; nothing here is applied until then.
struct FontObject : pascal::Object {
    QString name = QStringLiteral("Arial");
    int size = 10;
    int64_t color = 0;
    // Bits are tested in fontOf in this order: bit 0 bold, 1 italic, 2 underline, 3 strike-out.
    uint64_t style = 0;  // TFontStyles: fsBold, fsItalic, fsUnderline, fsStrikeOut
};

struct PenObject : pascal::Object {
    int64_t color = 0;
    int width = 1;
    // An ordinal of TPenStyle, turned into a Qt style only at draw time by penStyle.
    int style = 0;  // TPenStyle
};

struct BrushObject : pascal::Object {
    // White fill by default, so shapes drawn before any brush change are filled white.
    int64_t color = 0xFFFFFF;
    int style = 0;  // TBrushStyle
};

// The picture a bitmap and its canvas share.
struct Picture {
    QImage image;
    // Kept apart from the image because a side of 0 gives a null image but must still be
    // remembered for the next resize.
    int width = 0, height = 0;  // as set: a bitmap 40 wide and 0 high has no pixels yet
};

struct CanvasObject : pascal::Object {
    std::shared_ptr<Picture> picture;
    std::shared_ptr<FontObject> font = std::make_shared<FontObject>();
    std::shared_ptr<PenObject> pen = std::make_shared<PenObject>();
    std::shared_ptr<BrushObject> brush = std::make_shared<BrushObject>();
    QPoint position;
};

struct BitmapObject : pascal::Object {
    // Created together with its canvas, and the canvas takes the same picture pointer, so both
    // always see one image.
    std::shared_ptr<Picture> picture = std::make_shared<Picture>();
    std::shared_ptr<CanvasObject> canvas;
    BitmapObject()
    {
        canvas = std::make_shared<CanvasObject>();
        canvas->picture = picture;
    }
    // Reports the pixel bytes of the current image; a new bitmap has no image and so reports 0.
    size_t Size() const override { return size_t(picture->image.sizeInBytes()); }
};

// The picture at a new size: what fits of the old one kept, the rest white.
void resize(Picture& p, int64_t width, int64_t height)
{
    // The side checks come first, so the product of the sides is only computed once both sides are
    // known to be within ScriptBitmapMaxSide.
    if (width < 0 || height < 0 || width > ScriptBitmapMaxSide || height > ScriptBitmapMaxSide ||
        width * height > ScriptBitmapMaxPixels)
        fail(QStringLiteral("Bitmap too large (%1 x %2)").arg(width).arg(height));
    // Setting a side to its present value keeps the pixels untouched instead of rebuilding the
    // image.
    if (width == p.width && height == p.height)
        return;
    QImage image;
    // A zero side leaves the image null (the bitmap reads as Empty) while the remembered size
    // changes. Example: Width := 40 on a new bitmap stores 40 x 0 with no pixels; a later Height
    // := 30 makes a 40 x 30 white image.
    if (width > 0 && height > 0) {
        image = QImage(int(width), int(height), QImage::Format_RGB32);
        if (image.isNull())
            fail(QStringLiteral("Out of memory"));
        image.fill(Qt::white);
        // Copies the overlap of the old picture to the top-left corner; a null old image copies
        // nothing, leaving all white.
        QPainter(&image).drawImage(0, 0, p.image);
    }
    p.image = std::move(image);
    p.width = int(width);
    p.height = int(height);
}

// The cases follow the declaration order of TPenStyle, so psClear (5) draws no line, and
// psInsideFrame (6) and any unknown ordinal draw solid.
Qt::PenStyle penStyle(int style)
{
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

// The cases follow the declaration order of TBrushStyle; bsSolid (0) and any unknown ordinal give
// a solid fill.
Qt::BrushStyle brushStyle(int style)
{
    switch (style) {
    case 1: return Qt::NoBrush;
    case 2: return Qt::HorPattern;
    case 3: return Qt::VerPattern;
    case 4: return Qt::FDiagPattern;
    case 5: return Qt::BDiagPattern;
    case 6: return Qt::CrossPattern;
    case 7: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

QFont fontOf(const FontObject& f)
{
    // Text needs the desktop's fonts: a program without its GUI library running has none.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        fail(QStringLiteral("Text cannot be drawn without the desktop's fonts"));
    QFont font(f.name);
    // The clamp repeats the limits of the Size setter, so a font built with any size stays within
    // 1..1000 points.
    font.setPointSize(std::clamp(f.size, 1, 1000));
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    return font;
}

// A painter on the canvas's picture with its pen and brush; nothing to paint on an empty
// picture.
class CanvasPainter {
public:
    // When the picture is null the painter stays empty and the operator bool is false, so callers
    // skip drawing but still run their other steps.
    explicit CanvasPainter(CanvasObject& c)
    {
        if (c.picture->image.isNull())
            return;
        painter_ = std::make_unique<QPainter>(&c.picture->image);
        QPen pen(colourOf(c.pen->color), std::clamp(c.pen->width, 0, 1000), penStyle(c.pen->style));
        // colourOf turns clNone into black, so the outline must be switched off here or it would
        // be drawn black.
        if ((c.pen->color >> 24) == 0x1F)
            pen.setStyle(Qt::NoPen);  // clNone
        painter_->setPen(pen);
        QBrush brush(colourOf(c.brush->color), brushStyle(c.brush->style));
        painter_->setBrush(brush);
    }
    QPainter* operator->() { return painter_.get(); }
    explicit operator bool() const { return painter_ != nullptr; }

private:
    // Owned so that the QPainter ends when this object leaves the caller's if-statement, finishing
    // the painting before the native call returns.
    std::unique_ptr<QPainter> painter_;
};

// A rectangle from two corners, the second outside it (as the canvas takes them).
QRect corners(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    // Keeps the int conversion in range for any 64-bit coordinate a script passes.
    const auto clampSide = [](int64_t v) { return int(std::clamp<int64_t>(v, -1000000, 1000000)); };
    // Corners may come in either order; min and max sort them, and the larger ones are made
    // exclusive. Example: (20, 15, 10, 10) gives the rectangle from (10, 10) to (19, 14), 10 x 5
    // pixels.
    return QRect(QPoint(clampSide(std::min(x1, x2)), clampSide(std::min(y1, y2))),
                 QPoint(clampSide(std::max(x1, x2)) - 1, clampSide(std::max(y1, y2)) - 1));
}

template <typename T, typename Get>
pascal::Native getter(Get get)
{
    // Argument 0 of a property getter is the object itself; get's result goes back as the property
    // value.
    return [get](Call& c) { c.Return(get(c.Object<T>(0))); };
}

void declareStyles(pascal::Interpreter& interp)
{
    interp.AddType(QStringLiteral("TPenStyle"),
                   QStringLiteral("(psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame)"));
    interp.AddType(QStringLiteral("TBrushStyle"), QStringLiteral("(bsSolid, bsClear, bsHorizontal, bsVertical, "
                                                                 "bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross)"));
    interp.AddRoutine(QStringLiteral("function Rect(ALeft, ATop, ARight, ABottom: Integer): TRect;"), [](Call& c) {
        // The four integers are returned in the order Left, Top, Right, Bottom, which is the order
        // FillRect reads them back.
        c.ReturnIntegers({c.Integer(0), c.Integer(1), c.Integer(2), c.Integer(3)});
    });
    interp.AddRoutine(QStringLiteral("function Point(AX, AY: Integer): TPoint;"),
                      [](Call& c) { c.ReturnIntegers({c.Integer(0), c.Integer(1)}); });
}

void declareTools(pascal::Interpreter& interp)
{
    interp.AddClass(QStringLiteral("TPersistent"));
    interp.AddClass(QStringLiteral("TGraphicsObject"), QStringLiteral("TPersistent"));

    interp.AddClass(QStringLiteral("TFont"), QStringLiteral("TGraphicsObject"));
    interp.AddMethod(QStringLiteral("TFont"), QStringLiteral("constructor Create;"),
                     [](Call& c) { c.Return(std::make_shared<FontObject>()); });
    interp.AddProperty(QStringLiteral("TFont"), QStringLiteral("Name: string"),
                       getter<FontObject>([](FontObject& f) { return f.name; }),
                       [](Call& c) { c.Object<FontObject>(0).name = c.String(1); });
    interp.AddProperty(QStringLiteral("TFont"), QStringLiteral("Size: Integer"),
                       getter<FontObject>([](FontObject& f) { return int64_t(f.size); }),
                       [](Call& c) { c.Object<FontObject>(0).size = int(std::clamp<int64_t>(c.Integer(1), 1, 1000)); });
    interp.AddProperty(QStringLiteral("TFont"), QStringLiteral("Color: TColor"),
                       getter<FontObject>([](FontObject& f) { return f.color; }),
                       [](Call& c) { c.Object<FontObject>(0).color = c.Integer(1); });
    interp.AddProperty(
        QStringLiteral("TFont"), QStringLiteral("Style: TFontStyles"),
        [](Call& c) { c.ReturnSet(c.Object<FontObject>(0).style); },
        [](Call& c) { c.Object<FontObject>(0).style = c.SetBits(1); });

    interp.AddClass(QStringLiteral("TPen"), QStringLiteral("TGraphicsObject"));
    interp.AddMethod(QStringLiteral("TPen"), QStringLiteral("constructor Create;"),
                     [](Call& c) { c.Return(std::make_shared<PenObject>()); });
    interp.AddProperty(QStringLiteral("TPen"), QStringLiteral("Color: TColor"),
                       getter<PenObject>([](PenObject& p) { return p.color; }),
                       [](Call& c) { c.Object<PenObject>(0).color = c.Integer(1); });
    interp.AddProperty(QStringLiteral("TPen"), QStringLiteral("Width: Integer"),
                       getter<PenObject>([](PenObject& p) { return int64_t(p.width); }),
                       [](Call& c) { c.Object<PenObject>(0).width = int(std::clamp<int64_t>(c.Integer(1), 0, 1000)); });
    interp.AddProperty(QStringLiteral("TPen"), QStringLiteral("Style: TPenStyle"),
                       getter<PenObject>([](PenObject& p) { return int64_t(p.style); }),
                       [](Call& c) { c.Object<PenObject>(0).style = int(c.Integer(1)); });

    interp.AddClass(QStringLiteral("TBrush"), QStringLiteral("TGraphicsObject"));
    interp.AddMethod(QStringLiteral("TBrush"), QStringLiteral("constructor Create;"),
                     [](Call& c) { c.Return(std::make_shared<BrushObject>()); });
    interp.AddProperty(QStringLiteral("TBrush"), QStringLiteral("Color: TColor"),
                       getter<BrushObject>([](BrushObject& b) { return b.color; }),
                       [](Call& c) { c.Object<BrushObject>(0).color = c.Integer(1); });
    interp.AddProperty(QStringLiteral("TBrush"), QStringLiteral("Style: TBrushStyle"),
                       getter<BrushObject>([](BrushObject& b) { return int64_t(b.style); }),
                       [](Call& c) { c.Object<BrushObject>(0).style = int(c.Integer(1)); });
}

void declareCanvas(pascal::Interpreter& interp)
{
    const QString canvas = QStringLiteral("TCanvas");
    interp.AddClass(canvas, QStringLiteral("TPersistent"));
    interp.AddClass(QStringLiteral("TGraphic"), QStringLiteral("TPersistent"));
    // Getter only: a script cannot replace the canvas's font, and it changes the shared object
    // this returns instead.
    interp.AddProperty(canvas, QStringLiteral("Font: TFont"), [](Call& c) { c.Return(c.Object<CanvasObject>(0).font); });
    interp.AddProperty(canvas, QStringLiteral("Pen: TPen"), [](Call& c) { c.Return(c.Object<CanvasObject>(0).pen); });
    interp.AddProperty(canvas, QStringLiteral("Brush: TBrush"),
                       [](Call& c) { c.Return(c.Object<CanvasObject>(0).brush); });
    interp.AddMethod(canvas, QStringLiteral("procedure MoveTo(X, Y: Integer);"), [](Call& c) {
        c.Object<CanvasObject>(0).position = QPoint(int(c.Integer(1)), int(c.Integer(2)));
    });
    interp.AddMethod(canvas, QStringLiteral("procedure LineTo(X, Y: Integer);"), [](Call& c) {
        CanvasObject& cv = c.Object<CanvasObject>(0);
        const QPoint to(int(c.Integer(1)), int(c.Integer(2)));
        if (CanvasPainter p{cv})
            p->drawLine(cv.position, to);
        // The position moves even when the picture is empty and nothing was drawn.
        cv.position = to;
    });
    interp.AddMethod(canvas, QStringLiteral("procedure Rectangle(X1, Y1, X2, Y2: Integer);"), [](Call& c) {
        if (CanvasPainter p{c.Object<CanvasObject>(0)})
            p->drawRect(corners(c.Integer(1), c.Integer(2), c.Integer(3), c.Integer(4)));
    });
    interp.AddMethod(canvas, QStringLiteral("procedure Ellipse(X1, Y1, X2, Y2: Integer);"), [](Call& c) {
        if (CanvasPainter p{c.Object<CanvasObject>(0)})
            p->drawEllipse(corners(c.Integer(1), c.Integer(2), c.Integer(3), c.Integer(4)));
    });
    interp.AddMethod(canvas, QStringLiteral("procedure FillRect(const Rect: TRect);"), [](Call& c) {
        const std::vector<int64_t> r = c.Integers(1);
        // A Rect argument without exactly four integers draws nothing.
        if (CanvasPainter p{c.Object<CanvasObject>(0)}; p && r.size() == 4) {
            // Without a pen only the brush paints, so the area is filled with no outline.
            p->setPen(Qt::NoPen);
            p->drawRect(corners(r[0], r[1], r[2], r[3]).adjusted(0, 0, 1, 1));
        }
    });
    interp.AddMethod(canvas, QStringLiteral("procedure TextOut(X, Y: Integer; const Text: string);"), [](Call& c) {
        CanvasObject& cv = c.Object<CanvasObject>(0);
        // Looked up before the painter is made, so text fails without the GUI library even on an
        // empty bitmap.
        const QFont font = fontOf(*cv.font);
        if (CanvasPainter p{cv}) {
            const QFontMetrics metrics(font, &cv.picture->image);
            // Y is the top of the text: the box is as wide as the text's advance and as tall as
            // the font, and the baseline is placed at top plus ascent.
            const QRect box(int(c.Integer(1)), int(c.Integer(2)), metrics.horizontalAdvance(c.String(3)), metrics.height());
            // The text's background is the brush's unless the brush is clear.
            if (cv.brush->style != 1)
                p->fillRect(box, colourOf(cv.brush->color));
            p->setFont(font);
            // The text is drawn in the font's colour, replacing the pen the painter was set up
            // with.
            p->setPen(colourOf(cv.font->color));
            p->drawText(box.left(), box.top() + metrics.ascent(), c.String(3));
        }
    });
    interp.AddMethod(canvas, QStringLiteral("function TextWidth(const Text: string): Integer;"), [](Call& c) {
        c.Return(int64_t(QFontMetrics(fontOf(*c.Object<CanvasObject>(0).font)).horizontalAdvance(c.String(1))));
    });
    interp.AddMethod(canvas, QStringLiteral("function TextHeight(const Text: string): Integer;"), [](Call& c) {
        // The height of the font alone; the text argument is not used.
        c.Return(int64_t(QFontMetrics(fontOf(*c.Object<CanvasObject>(0).font)).height()));
    });
    interp.AddMethod(canvas, QStringLiteral("procedure Draw(X, Y: Integer; Graphic: TGraphic);"), [](Call& c) {
        // A QImage copy shares its pixels until either side changes, so taking it costs no pixel
        // copy.
        const QImage image = c.Object<BitmapObject>(3).picture->image;
        if (CanvasPainter p{c.Object<CanvasObject>(0)})
            p->drawImage(int(c.Integer(1)), int(c.Integer(2)), image);
    });
}

void declareBitmap(pascal::Interpreter& interp)
{
    const QString graphic = QStringLiteral("TGraphic");
    // Both size setters go through resize with the other side unchanged, keeping what fits of the
    // old picture.
    interp.AddProperty(graphic, QStringLiteral("Width: Integer"),
                       getter<BitmapObject>([](BitmapObject& b) { return int64_t(b.picture->width); }),
                       [](Call& c) {
                           Picture& p = *c.Object<BitmapObject>(0).picture;
                           resize(p, c.Integer(1), p.height);
                       });
    interp.AddProperty(graphic, QStringLiteral("Height: Integer"),
                       getter<BitmapObject>([](BitmapObject& b) { return int64_t(b.picture->height); }),
                       [](Call& c) {
                           Picture& p = *c.Object<BitmapObject>(0).picture;
                           resize(p, p.width, c.Integer(1));
                       });
    // True as well for a bitmap with one side set and the other still 0.
    interp.AddProperty(graphic, QStringLiteral("Empty: Boolean"),
                       getter<BitmapObject>([](BitmapObject& b) { return b.picture->image.isNull(); }));
    interp.AddMethod(graphic, QStringLiteral("procedure LoadFromFile(const FileName: string);"), [](Call& c) {
        const QString path = c.String(1);
        QImage image;
        if (!image.load(path))
            fail(QStringLiteral("Cannot read the picture '%1'").arg(path));
        // The whole file is decoded before this check; a file that is too large leaves the bitmap
        // as it was.
        if (image.width() > ScriptBitmapMaxSide || image.height() > ScriptBitmapMaxSide ||
            qint64(image.width()) * image.height() > ScriptBitmapMaxPixels)
            fail(QStringLiteral("Bitmap too large (%1 x %2)").arg(image.width()).arg(image.height()));
        Picture& p = *c.Object<BitmapObject>(0).picture;
        // Brought to the format resize makes, so later resizes and painting see the same kind of
        // image.
        p.image = image.convertToFormat(QImage::Format_RGB32);
        p.width = p.image.width();
        p.height = p.image.height();
    });
    interp.AddMethod(graphic, QStringLiteral("procedure SaveToFile(const FileName: string);"), [](Call& c) {
        const QString path = c.String(1);
        const QImage& image = c.Object<BitmapObject>(0).picture->image;
        if (image.isNull())
            fail(QStringLiteral("Cannot save an empty bitmap to '%1'").arg(path));
        // Complete or not at all: an existing file is replaced only by a whole picture.
        QSaveFile file(path);
        // Always written as BMP, whatever the file name's extension; a failure at any of the three
        // steps leaves any earlier file in place.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "BMP") || !file.commit())
            fail(QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    });

    const QString bitmap = QStringLiteral("TBitmap");
    interp.AddClass(bitmap, graphic);
    // The bitmap starts with no pixels; a script sets Width and Height or loads a file before
    // drawing shows anything.
    interp.AddMethod(bitmap, QStringLiteral("constructor Create;"), [](Call& c) { c.Return(std::make_shared<BitmapObject>()); });
    interp.AddProperty(bitmap, QStringLiteral("Canvas: TCanvas"),
                       [](Call& c) { c.Return(c.Object<BitmapObject>(0).canvas); });
}

}  // namespace

// Each group declares names the later ones use: the style enumerations before the tools' Style
// properties, the tool classes before the canvas's properties, and TCanvas and TGraphic before
// TBitmap.
void DeclareScriptGraphics(pascal::Interpreter& interp)
{
    declareStyles(interp);
    declareTools(interp);
    declareCanvas(interp);
    declareBitmap(interp);
}

}  // namespace ts
