#pragma once
// The preferences component: where the program's settings are kept between runs, and the
// reads and writes through which actions load and save their values.
//
// Three modes: the per-user store ("normal", TRegPreferencesMan), the ini file beside the
// program ("portable", TIniPreferencesMan), or nothing. The mode is found from which
// storage exists (the ini file wins); at most one storage holds preferences at a time, so
// every change of mode deletes the storage of the other mode. The desktop program calls
// ShowHook() when its main window is first shown and CloseHook() when it is asked to
// close; with no storage yet, CloseHook() asks through AskMode where to save.
//
// Everything here runs on the main thread.

#include "actions/preferencesman.h"
#include "actions/prefvalues.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ts {

enum TSavePreferences { spRegistre = 0, spPortable = 1, spNone = 2 };

// Where the storages live; tests and the command-line tool point them elsewhere.
struct TPreferencesPlaces {
    QString ExeFolder;    // with a trailing "/": the portable ini file is here
    QString UserFolder;   // with a trailing "/": the per-user stores are here
    QString ProgramFile;  // written as the header value "ExeName"
};

// The program's folder and file, and $XDG_CONFIG_HOME/Veltrane/ (~/.config/Veltrane/
// when the variable is not set).
TPreferencesPlaces DefaultPreferencesPlaces();

class TVeltranePreferences {
public:
    explicit TVeltranePreferences(TPreferencesPlaces places = DefaultPreferencesPlaces(),
                                  QString titre = QStringLiteral("Tapestamp"));
    ~TVeltranePreferences();  // frees the store, which writes what changed
    TVeltranePreferences(const TVeltranePreferences&) = delete;
    TVeltranePreferences& operator=(const TVeltranePreferences&) = delete;

    QString titre;    // names the ini file and the per-user store
    QString version;  // the header value "Version"

    std::function<void(TSavePreferences)> OnChangeMode;   // after every change of store
    std::function<void(TVeltranePreferences&)> OnLoadPrefs;
    std::function<void(TVeltranePreferences&)> OnSavePrefs;
    // Asks where to save (the save-preferences dialog, usaveprefs.h) under the caption
    // given; no answer means the dialog was closed without a button.
    std::function<std::optional<TSavePreferences>(const QString& caption)> AskMode;
    // A storage that could not be read in full, or a save that failed: a text for the user.
    // Without a handler the text goes to the log as a warning.
    std::function<void(const QString& message)> OnProblem;

    QString IniFileName() const;        // ExeFolder + titre + ".ini"
    QString UserStoreFileName() const;  // UserFolder + titre + ".conf"
    const TPreferencesPlaces& Places() const { return places_; }

    // The ini file when it exists, else the per-user store when it exists, else none.
    TSavePreferences DetectMode() const;
    // The main window's first show: detect the mode, create its store, OnLoadPrefs.
    void ShowHook();
    // The main window's close query. Returns false when the question was left without an
    // answer (the program stays open and the next close asks again); otherwise saves
    // (header and OnSavePrefs) unless the mode is none, and returns true. Runs once:
    // afterwards it returns true and does nothing.
    bool CloseHook();
    // Changing the mode deletes the other storages at once.
    void SetMode(TSavePreferences mode);
    TSavePreferences Mode() const { return mode_; }
    // Makes the store of the detected mode without the show hook's load (for tools that
    // read or change single settings).
    void OpenDetectedStore();
    // Writes the store's changes now; false (and OnProblem) when that failed.
    bool Flush();

    TPreferencesMan& Store() { return *store_; }

    bool OpenKey(const QString& name);
    bool CloseKey();

    QString ReadString(const QString& name, const QString& def);
    bool ReadBool(const QString& name, bool def);
    int32_t ReadInteger(const QString& name, int32_t def);
    double ReadFloat(const QString& name, double def);
    TRectValue ReadRect(const QString& name, const TRectValue& def);
    // The target is emptied first; on failure it receives the default.
    void ReadStrings(const QString& name, const QStringList& def, QStringList& target);
    void ReadFont(const QString& name, const TFontValue& def, TFontValue& target);
    // Each read above, telling whether the value was stored (not the default).
    bool TryReadStrings(const QString& name, QStringList& target);
    bool TryReadFont(const QString& name, TFontValue& target);
    bool TryReadRect(const QString& name, TRectValue& target);

    bool WriteString(const QString& name, const QString& value);
    bool WriteBool(const QString& name, bool value);
    bool WriteInteger(const QString& name, int32_t value);
    bool WriteFloat(const QString& name, double value);
    bool WriteRect(const QString& name, const TRectValue& value);
    bool WriteStrings(const QString& name, const QStringList& value);
    bool WriteFont(const QString& name, const TFontValue& value);
    // Removes a stored value, scalar or compound, so that its default applies again.
    bool DeleteValue(const QString& name);

    // "Version", "Last saving" (now, "yyyy/mm/dd hh:mm:ss" in the user's separators) and
    // "ExeName", at the current key.
    bool WriteHeader(const QString& versionText);

private:
    void CreateStore();
    void DeleteIniPrefs();
    void DeleteRegistryPrefs();
    void Report(const QString& message);

    TPreferencesPlaces places_;
    TSavePreferences mode_ = spNone;
    std::unique_ptr<TPreferencesMan> store_;
    bool hooked_ = true;
};

}  // namespace ts
