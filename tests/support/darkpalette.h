/*
 * Builds one QPalette by setting each colour role for the Active, Inactive and Disabled groups in
 * turn. Most roles are the same in all three. Only the Disabled group swaps in the grey for text
 * roles and a muted highlight, so disabled widgets are visibly dimmer.
 */
#pragma once
// The palette of a dark desktop theme (as KDE's Breeze Dark or GNOME's dark style give to
// Qt programs), for the tests and screenshots that check what stays readable on it.

#include <QColor>
#include <QPalette>

namespace ts::test {

inline QPalette DarkPalette()
{
    QPalette p;
    const QColor window(0x31, 0x36, 0x3b), base(0x23, 0x26, 0x29), text(0xef, 0xf0, 0xf1);
    const QColor disabled(0x7f, 0x8c, 0x8d);
    // Inside the loop, off selects the disabled grey only for WindowText, Text and ButtonText, and
    // the muted colour for Highlight. PlaceholderText is grey in every group, and HighlightedText
    // keeps the light text colour even when disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, off ? disabled : text);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, QColor(0x2c, 0x30, 0x34));
        p.setColor(g, QPalette::ToolTipBase, window);
        p.setColor(g, QPalette::ToolTipText, text);
        p.setColor(g, QPalette::PlaceholderText, disabled);
        p.setColor(g, QPalette::Text, off ? disabled : text);
        p.setColor(g, QPalette::Button, window);
        p.setColor(g, QPalette::ButtonText, off ? disabled : text);
        p.setColor(g, QPalette::BrightText, QColor(0xff, 0xff, 0xff));
        p.setColor(g, QPalette::Light, QColor(0x40, 0x46, 0x4c));
        p.setColor(g, QPalette::Midlight, QColor(0x3a, 0x40, 0x45));
        p.setColor(g, QPalette::Mid, QColor(0x2a, 0x2e, 0x32));
        p.setColor(g, QPalette::Dark, QColor(0x1b, 0x1e, 0x20));
        p.setColor(g, QPalette::Shadow, QColor(0x10, 0x10, 0x10));
        p.setColor(g, QPalette::Highlight, off ? QColor(0x46, 0x4a, 0x4d) : QColor(0x3d, 0xae, 0xe9));
        p.setColor(g, QPalette::HighlightedText, text);
        p.setColor(g, QPalette::Link, QColor(0x1d, 0x99, 0xf3));
        p.setColor(g, QPalette::LinkVisited, QColor(0x9b, 0x59, 0xb6));
    }
    return p;
}

}  // namespace ts::test
