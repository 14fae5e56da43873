/*
 * Drives action components through their setup order and turns the command line into queued
 * requests for framework actions. Register fills a switch table from action lists. ReadCommandLine
 * parses each argument through Lookup into a request and keeps those that name an action. RunQueue
 * then applies them in order, and Activate does all this once, on the first activation.
 */
#include "actions/usuperaction.h"

#include <QCoreApplication>

namespace ts {

// Wiring comes last, after the actions exist.
void TVTActionComponent::Created()
{
    CreateActions();
    InitActions();
    WireActions();
}

void TVTActionComponent::Loaded()
{
    FindActions();
    WireActions();
}

void TVTSwitch::Register(TCustomVTActionList& list)
{
    for (TCustomAbstractAction* a : list.FrameworkActions())
        table_.emplace_back(a->Switch, a);
}

void TVTSwitch::Unregister(TCustomVTActionList& list)
{
    for (TCustomAbstractAction* a : list.FrameworkActions()) {
        auto it = std::find_if(table_.begin(), table_.end(), [a](const auto& e) { return e.second == a; });
        if (it != table_.end())
            table_.erase(it);
    }
}

// Callers pass the name already lower-cased. An empty name, as in "+" or "/=x", gives
// DefaultAction, and so does any unknown name. "quit" only sets the quit flag and returns null, so
// it is never queued. With an empty table every non-empty name, "quit" included, gives null.
TCustomAbstractAction* TVTSwitch::Lookup(const QString& name)
{
    if (name.isEmpty())
        return DefaultAction;
    if (table_.empty())
        return nullptr;
    if (name == u"quit") {
        quit_ = true;
        return nullptr;
    }
    for (const auto& [text, action] : table_)
        if (text.compare(name, Qt::CaseInsensitive) == 0)
            return action;
    return DefaultAction;
}

void TVTSwitch::ReadCommandLine()
{
    ReadCommandLine(Arguments ? Arguments() : QCoreApplication::arguments().mid(1));
}

void TVTSwitch::ReadCommandLine(const QStringList& args)
{
    queue_.clear();
    for (const QString& arg : args) {
        TActionEx request;
        const QChar first = arg.isEmpty() ? QChar() : arg[0];
        if (first == u'+' || first == u'-' || first == u'/') {
            request.Kind = first == u'+' ? TActionEx::SwitchOn
                         : first == u'-' ? TActionEx::SwitchOff
                                         : TActionEx::SwitchSlash;
            const QString rest = arg.mid(1);
            const qsizetype eq = rest.indexOf(u'=');
            // Only the name is lower-cased and the value is kept as typed: "/Size=A=b" gives name
            // "size" and value "A=b".
            const QString name = (eq < 0 ? rest : rest.left(eq)).toLower();
            request.Value = eq < 0 ? QString() : rest.mid(eq + 1);
            request.Action = Lookup(name);
        } else {
            request.Kind = TActionEx::Bare;
            request.Value = arg;
            request.Action = DefaultAction;
        }
        // Requests without an action are dropped: "/quit", or any request when DefaultAction is
        // null.
        if (request.Action)
            queue_.push_back(request);
    }
}

void TVTSwitch::RunQueue()
{
    executing_ = true;
    for (current_ = 0; current_ < int(queue_.size()); ++current_) {
        if (ProcessMessages)
            ProcessMessages();
        const TActionEx& request = queue_[std::size_t(current_)];
        if (!request.Action->isEnabled())
            continue;
        // A check action ignores a bare argument; every other action takes the value text,
        // whatever the prefix.
        if (auto* check = dynamic_cast<TCheckAction*>(request.Action)) {
            if (request.Kind == TActionEx::SwitchOn)
                check->SetChecked(true);
            else if (request.Kind == TActionEx::SwitchOff)
                check->SetChecked(false);
            else if (request.Kind == TActionEx::SwitchSlash)
                check->SetChecked(!check->Checked());
        } else {
            request.Action->ApplyText(request.Value);
        }
        if (ProcessMessages)
            ProcessMessages();
    }
    current_ = -1;
    // The quit request runs only after every queued request.
    if (quit_ && OnQuit)
        OnQuit();
    executing_ = false;
}

void TVTSwitch::Activate()
{
    if (OnActivate)
        OnActivate();
    // Only the first activation reads the command line.
    if (activated_)
        return;
    activated_ = true;
    ReadCommandLine();
    if (queue_.empty()) {
        if (OnNoCommandLine)
            OnNoCommandLine();
    } else {
        RunQueue();
    }
    queue_.clear();
}

}  // namespace ts
