/*
 * Measures colour contrast from relative luminance, and adjusts a colour's HSL lightness until it
 * reaches a minimum contrast on a background. SetReadableColour attaches one keeper object per
 * colour role to a widget. The keeper writes the adjusted colour into the widget's palette at once
 * and again on every palette change, and ignores the change its own write causes.
 */
#include "ui/readablecolour.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ts {
namespace {

double channel(double c)
{
    // Undoes the sRGB transfer curve on a channel in the range 0..1.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top, so the order of a and b does not matter; white on black
    // gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background, double minimum)
{
    if (!colour.isValid() || !background.isValid() || ContrastRatio(colour, background) >= minimum)
        return colour;
    // Walk the lightness away from the background's, keeping hue and saturation; the last
    // step is white or black, which always reads.
    const bool lighten = luminance(background) < 0.18;
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF(), saturation = hsl.hslSaturationF();
    float lightness = hsl.lightnessF();
    for (int step = 0; step < 20; ++step) {
        lightness = lighten ? std::min(1.0f, lightness + 0.05f) : std::max(0.0f, lightness - 0.05f);
        // Qt gives an achromatic colour the hue -1, which is taken here as 0; alpha is kept.
        const QColor candidate = QColor::fromHslF(hue < 0 ? 0 : hue, saturation, lightness, colour.alphaF());
        if (ContrastRatio(candidate, background) >= minimum)
            return candidate.toRgb();
    }
    // Reached only when even the extreme misses `minimum`; for example, asking for 7 on luminance
    // 0.15, where white gives 1.05 / 0.20 = 5.25.
    return lighten ? QColor(Qt::white) : QColor(Qt::black);
}

QColor TextOn(const QColor& background)
{
    // A tie gives black.
    return ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                          : QColor(Qt::white);
}

bool IsDarkPalette(const QPalette& palette)
{
    return luminance(palette.color(QPalette::Window)) < luminance(palette.color(QPalette::WindowText));
}

}  // namespace ts

namespace ts {
namespace {

// Lives on the widget and sets its colour again after every change of its palette.
class ReadableColourKeeper : public QObject {
public:
    ReadableColourKeeper(QWidget* widget, QPalette::ColorRole role, const QColor& colour, QPalette::ColorRole background)
        : QObject(widget), widget_(widget), role_(role), colour_(colour), background_(background)
    {
        widget->installEventFilter(this);
        apply();
    }

    QPalette::ColorRole role() const { return role_; }
    void set(const QColor& colour, QPalette::ColorRole background)
    {
        colour_ = colour;
        background_ = background;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // applying_ ignores the PaletteChange that apply's own setPalette sends, and returning
        // false lets every event reach the widget.
        if (watched == widget_ && !applying_
            && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        applying_ = true;
        QPalette p = widget_->palette();
        // Only the Active and Inactive groups are set, each against its own group's background;
        // the Disabled group keeps its colour.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            p.setColor(g, role_, ReadableOn(colour_, p.color(g, background_)));
        widget_->setPalette(p);
        applying_ = false;
    }

    QWidget* widget_;
    QPalette::ColorRole role_;
    QColor colour_;
    QPalette::ColorRole background_;
    bool applying_ = false;
};

}  // namespace

void SetReadableColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour, QPalette::ColorRole background)
{
    if (!widget)
        return;
    for (QObject* child : widget->children())
        if (auto* keeper = dynamic_cast<ReadableColourKeeper*>(child); keeper && keeper->role() == role) {
            keeper->set(colour, background);
            return;
        }
    // Parented to the widget, so it is deleted with it.
    new ReadableColourKeeper(widget, role, colour, background);
}

}  // namespace ts
