#include "app/windowplacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ts {
namespace {

// What a window manager's frame usually adds before the real frame is known: a title bar
// and thin borders.
constexpr int GuessedTitleBar = 32;
constexpr int GuessedBorder = 2;

QRect availableArea(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame's margins around the client area; guessed while the window has no frame yet.
QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry(), client = window->geometry();
    if (window->isVisible() && frame != client)
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
    return QMargins(GuessedBorder, GuessedTitleBar, GuessedBorder, GuessedBorder);
}

}  // namespace

QRect FitInto(const QRect& wanted, const QRect& area)
{
    if (!area.isValid())
        return wanted;
    QRect r(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
    return r;
}

void CentreOn(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    const QRect area = availableArea(over ? over : window);
    const QMargins m = frameMargins(window);
    QRect frame(QPoint(0, 0), window->size().grownBy(m));
    frame.moveCenter(over ? over->frameGeometry().center() : area.center());
    frame = FitInto(frame, area);
    // A window that is larger than the area is made smaller, not left running off it.
    const QSize client = frame.size().shrunkBy(m);
    if (client != window->size())
        window->resize(client.expandedTo(window->minimumSize().boundedTo(client)));
    window->move(frame.topLeft());
}

void FitToScreen(QWidget* window)
{
    // Full screen and maximised windows are the window manager's to place.
    if (!window || window->isFullScreen() || window->isMaximized())
        return;
    const QRect area = availableArea(window);
    if (!area.isValid())
        return;
    const QMargins m = frameMargins(window);
    const QSize room = area.size().shrunkBy(m);
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    const QRect frame = FitInto(QRect(window->frameGeometry().topLeft(), window->size().grownBy(m)), area);
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}

}  // namespace ts
