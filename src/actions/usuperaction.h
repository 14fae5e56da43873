#pragma once
// The base of the components that own internal actions (the application manager, the
// file-list managers), and the interpreter of command-line switches.
//
// Switches: "+name" turns a check action on, "-name" off, "/name" toggles it (other
// actions take the text after "=" as their value); a bare argument is a value for the
// default action; "/quit" closes the program after the other requests have run.

#include "actions/uscriptaction.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace ts {

class TVTActionComponent : public TCustomVTActionList {
public:
    using TCustomVTActionList::TCustomVTActionList;

    // Made in code: CreateActions, InitActions, WireActions.
    void Created();
    // Loaded from a window description: FindActions, WireActions.
    void Loaded();

protected:
    virtual void CreateActions() {}
    virtual void FindActions() {}
    virtual void InitActions() {}
    virtual void WireActions() {}
};

// One queued command-line request.
struct TActionEx {
    enum Kind { SwitchOn = 0, SwitchOff = 1, SwitchSlash = 2, Bare = 3 };
    TCustomAbstractAction* Action = nullptr;
    QString Value;
    int Kind = Bare;
};
using TSuperList = std::vector<TActionEx>;

class TVTSwitch {
public:
    TCustomAbstractAction* DefaultAction = nullptr;
    std::function<void()> OnActivate;       // every activation of the program
    std::function<void()> OnNoCommandLine;  // the first activation, without requests
    std::function<void()> OnQuit;           // closes the main window ("/quit")
    std::function<void()> ProcessMessages;  // between requests
    // The arguments after the program's name; by default the application's.
    std::function<QStringList()> Arguments;

    // Every framework action of the list, under its Switch text (letter case ignored).
    void Register(TCustomVTActionList& list);
    // For each action of the list, the first entry that holds it.
    void Unregister(TCustomVTActionList& list);

    // The program's activation: OnActivate; the first time also reads and runs the
    // command line (or calls OnNoCommandLine when it holds no request).
    void Activate();
    void ReadCommandLine();
    void ReadCommandLine(const QStringList& args);
    void RunQueue();

    bool Executing() const { return executing_; }
    bool QuitRequested() const { return quit_; }
    const TSuperList& Queue() const { return queue_; }

private:
    TCustomAbstractAction* Lookup(const QString& name);

    std::vector<std::pair<QString, TCustomAbstractAction*>> table_;
    TSuperList queue_;
    bool quit_ = false;
    bool executing_ = false;
    bool activated_ = false;
    int current_ = -1;
};

}  // namespace ts
