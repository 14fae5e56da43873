#pragma once
// The question asked when the program closes without a storage for its preferences: its
// caption, its mark-up text and its three buttons. The desktop program draws the dialog
// (a mark-up text view above the buttons) and hands the answer to TVeltranePreferences
// through its AskMode.

#include "actions/upreferences.h"

#include <array>

namespace ts {

// "%1" is the program's name.
inline constexpr const char* SavePrefsCaption = "Saving the preferences of %1";

inline constexpr const char* SavePrefsText =
    "<br><size 10><i>Do you want to save your preferences and find them again on next "
    "start?<br><br>Click on your choice:</i><br><br>* either to save them in the registry "
    "(normal mode).<br>* either to save them in an ini-file (portable mode).<br>* either not "
    "to save them. In the last case, all preferences will be lost, and the default values "
    "will be loaded on the next start.<br></size>";

struct TSavePrefsButton {
    const char* Name;  // the control's object name
    const char* Caption;
    TSavePreferences Mode;
    const char* Hint;
};

inline constexpr std::array<TSavePrefsButton, 3> SavePrefsButtons{{
    {"NormalBtn", "Normal", spRegistre,
     "Save the Preferences in the registry.\r\nIf an ini file existed, it will be deleted."},
    {"PortableBtn", "Portable", spPortable,
     "Saves the preferences to an ini file.\r\nDeletes the preferences from the registry."},
    {"AucunBtn", "None", spNone,
     "Exit without saving the preferences.\r\nIf they existed in an ini-file or in the "
     "registry,\r\nthey will be deleted."},
}};

}  // namespace ts
