#pragma once
// The settings page: the settings a user changes most, each the mirror of an action of the
// main list (changing the control sets the action's value; applying the action sets the
// control), the store of the preferences (rgPrefs), and the line that closes the page.

#include <QWidget>

namespace ts {

class TUIForm;

QWidget* CreateOptionsFrame(TUIForm& form, QWidget* parent);

}  // namespace ts
