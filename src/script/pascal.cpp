/*
 * Implements the interpreter's public side: the argument and result accessors that native routines
 * use through Call, the checks a run makes between statements, and the Interpreter's declaration
 * list, Compile and Run. The Add* methods only record declarations. Compile replays them, in the
 * order they were added, into a fresh Compiler and then compiles the source, keeping the new
 * Program only on success. Run builds a Ctx carrying the limits, the stop flag and the poll hook,
 * gives every global its default value and executes the main block. It turns a RunError or
 * std::bad_alloc into error text and a place.
 */
#include "script/pascal.h"

#include "script/pascalcompiler.h"

#include <algorithm>

namespace ts::pascal {

QString Message::ToString() const
{
    // The kind is used as an index, so Hint, Warning and Error map to entries 0, 1 and 2 of this
    // table.
    const char* kinds[] = {"[Hint]", "[Warning]", "[Error]"};
    if (line <= 0)
        return QStringLiteral("%1 (declarations): %2").arg(QLatin1StringView(kinds[kind]), text);
    return QStringLiteral("%1 (%2:%3): %4").arg(QLatin1StringView(kinds[kind])).arg(line).arg(col).arg(text);
}

// ---- run-time helpers ----------------------------------------------------------------------

void Ctx::check()
{
    // Recomputes nextPoll before it calls the poll hook, so a hook that runs long or calls back in
    // cannot make the same poll fire twice. The stop flag is read after the hook, so a Stop() made
    // inside the hook ends the run at this statement.
    if (poll && steps >= nextPoll) {
        nextPoll = steps + pollEvery;
        (*poll)();
    }
    if (stop && stop->load())
        throw RunError{QStringLiteral("Script stopped"), line, col, true, {}};
    if (maxSteps && steps > maxSteps)
        throw RunError{QStringLiteral("Step limit reached (%1 statements)").arg(maxSteps), line, col, true, {}};
    // checkAt is the next step count at which this check is needed. With maxSteps 1000, pollEvery
    // 100 and steps 100, nextPoll becomes 200 and checkAt becomes min(1001, 200) = 200. UINT64_MAX
    // stands for "nothing due" when there is no limit or no hook.
    checkAt = std::min(maxSteps ? maxSteps + 1 : UINT64_MAX, poll ? nextPoll : UINT64_MAX);
}

Value MakeStr(Ctx& c, QString s)
{
    Value v;
    // An empty string is kept as a Value with no heap object, so empty strings allocate nothing
    // and are not charged to the budget.
    if (!s.isEmpty())
        v.h = Rc<Heap>(new StrObj(&c.budget, std::move(s)));
    return v;
}

Value DefaultValue(Ctx& c, const Type* t)
{
    Value v;
    // Records and static arrays are aggregates that hold their fields or items inline, so each
    // needs a fresh AggObj. Nested records and arrays are filled recursively. Every other type
    // keeps the default-constructed Value: zero, nil or the empty string.
    if (t->k == TK::Record) {
        auto* a = new AggObj(&c.budget, t->fields.size());
        v.h = Rc<Heap>(a);
        for (size_t i = 0; i < t->fields.size(); ++i)
            a->items[i] = DefaultValue(c, t->fields[i].type);
    } else if (t->k == TK::Array) {
        // The bounds are inclusive: array[1..10] gives 10 - 1 + 1 = 10 items, and array[-2..2]
        // gives 5.
        const size_t n = size_t(t->hi - t->lo + 1);
        auto* a = new AggObj(&c.budget, n);
        v.h = Rc<Heap>(a);
        if (t->elem->k == TK::Record || t->elem->k == TK::Array) {
            // Every element starts as a copy of one default: they share it until written.
            const Value first = DefaultValue(c, t->elem);
            for (Value& item : a->items)
                item = first;
        }
    }
    return v;
}

// ---- calls of the program's routines -------------------------------------------------------

Call::Call(Ctx& c, const std::vector<Type*>& types, std::vector<Value>& args) : c_(c), types_(types), args_(args) {}

int Call::Count() const
{
    return int(args_.size());
}

QString Call::String(int i) const
{
    // A Char is carried as its UTF-16 code in .i, so it is turned into a one-character string
    // here, while string arguments are read from their heap.
    if (types_[size_t(i)]->k == TK::Char)
        return QString(QChar(char16_t(args_[size_t(i)].i)));
    return Str(args_[size_t(i)]);
}

int64_t Call::Integer(int i) const
{
    return args_[size_t(i)].i;
}

double Call::Float(int i) const
{
    // An integer passed where the routine reads a float is converted here, so Float(i) works on
    // either kind of argument.
    return types_[size_t(i)]->k == TK::Float ? args_[size_t(i)].f : double(args_[size_t(i)].i);
}

bool Call::Boolean(int i) const
{
    return args_[size_t(i)].i != 0;
}

QStringList Call::Strings(int i) const
{
    // Items gives no vector for an argument without elements (for example an empty dynamic array),
    // and the list then stays empty.
    QStringList list;
    if (const std::vector<Value>* items = Items(args_[size_t(i)]))
        for (const Value& v : *items)
            list << Str(v);
    return list;
}

QVariant Call::Variant(int i) const
{
    const Type* t = types_[size_t(i)];
    // Chooses the QVariant by the declared parameter type, not by the value, because a Value alone
    // does not say what it holds.
    switch (t->k) {
    case TK::Str: case TK::Char: return String(i);
    case TK::Int: case TK::Enum: return QVariant(qlonglong(Integer(i)));
    case TK::Float: return Float(i);
    case TK::Bool: return Boolean(i);
    case TK::OpenArray: case TK::DynArray: case TK::Array:
        if (t->elem->k == TK::Str)
            return Strings(i);
        return QVariant();
    default: return QVariant();
    }
}

QVariantList Call::Variants() const
{
    QVariantList list;
    for (int i = 0; i < Count(); ++i)
        list << Variant(i);
    return list;
}

void Call::Return(const QString& v)
{
    *result_ = MakeStr(c_, v);
}

void Call::Return(int64_t v)
{
    *result_ = Value::Int(v);
}

void Call::Return(double v)
{
    *result_ = Value::Float(v);
}

void Call::Return(bool v)
{
    *result_ = Value::Int(v ? 1 : 0);
}

uint64_t Call::SetBits(int i) const
{
    const Value& v = args_[size_t(i)];
    // An empty set has no heap object and gives 0. Only ordinals 0 to 63 of the 256 bits are
    // reported, so a set holding 0 and 3 gives 9.
    if (!v.h)
        return 0;
    const std::bitset<256>& bits = static_cast<SetObj*>(v.h.get())->bits;
    uint64_t r = 0;
    for (int b = 0; b < 64; ++b)
        if (bits.test(size_t(b)))
            r |= uint64_t(1) << b;
    return r;
}

std::vector<int64_t> Call::Integers(int i) const
{
    std::vector<int64_t> values;
    if (const std::vector<Value>* items = Items(args_[size_t(i)]))
        for (const Value& v : *items)
            values.push_back(v.i);
    return values;
}

void Call::ReturnSet(uint64_t bits)
{
    *result_ = Value();
    if (!bits)
        return;
    auto* set = new SetObj(&c_.budget);
    result_->h = Rc<Heap>(set);
    for (int b = 0; b < 64; ++b)
        if (bits & (uint64_t(1) << b))
            set->bits.set(size_t(b));
}

void Call::ReturnIntegers(const std::vector<int64_t>& values)
{
    // Builds an aggregate with one item per value, each stored in .i. For a TPoint record, {x, y}
    // fills its two fields in declaration order.
    auto* agg = new AggObj(&c_.budget, values.size());
    *result_ = Value();
    result_->h = Rc<Heap>(agg);
    for (size_t k = 0; k < values.size(); ++k)
        agg->items[k].i = values[k];
}

void Call::Return(ObjectPtr v)
{
    *result_ = Value();
    // The object is wrapped together with resultType_, the class the compiler gave the call, so
    // that except handlers and class checks can read its class. A null pointer becomes nil.
    if (v)
        result_->h = Rc<Heap>(new ObjHeap(&c_.budget, std::move(v), resultType_));
}

ts::pascal::Object* Call::object(int i) const
{
    const Value& v = args_[size_t(i)];
    // fail is [[noreturn]], so the cast below never runs on nil.
    if (!v.h)
        fail(QStringLiteral("Object is nil"));
    return static_cast<ObjHeap*>(v.h.get())->obj.get();
}

void Call::fail(const QString& text) const
{
    // The place is left at 0 so that invokeNative fills in the call's own line and column. The
    // error is non-fatal, so a script handler may catch it.
    throw RunError{text, 0, 0, false, {}};
}

// ---- the interpreter -----------------------------------------------------------------------

Interpreter::Interpreter() = default;
Interpreter::~Interpreter() = default;

bool Interpreter::AddRoutine(const QString& declaration, Native call)
{
    // "procedure" or "function", then the name: an identifier, not a reserved word.
    std::vector<Token> tokens;
    try {
        // Lexing is the only check made here. The full heading is parsed later, when Compile
        // replays the declaration, and a failure at that point becomes a warning.
        tokens = Tokenize(declaration);
    } catch (const LexError&) {
        return false;
    }
    // "function Twice(x: Integer): Integer;" passes: token 0 is KFunction and token 1 is the
    // identifier Twice. "procedure begin;" fails because token 1 is a reserved word.
    if (tokens.size() < 3 || (tokens[0].kind != Tok::KProcedure && tokens[0].kind != Tok::KFunction) ||
        tokens[1].kind != Tok::Ident)
        return false;
    const QString name = tokens[1].text;
    // Names are compared without case, like Pascal identifiers, so "Delete" and "delete" count as
    // the same routine. Only routines added here are checked; a clash with a type or class
    // surfaces at Compile.
    for (const Decl& d : decls_)
        if (d.kind == Decl::Routine && d.name.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    decls_.push_back({Decl::Routine, name, declaration.trimmed(), {}, std::move(call), {}});
    return true;
}

void Interpreter::AddType(const QString& name, const QString& text)
{
    // Types, constants, classes, methods and properties are only recorded; their errors come out
    // of Compile, which stops at the first one.
    decls_.push_back({Decl::TypeDecl, name, text, {}, {}, {}});
}

void Interpreter::AddConstant(const QString& name, const QString& type, const QString& value)
{
    decls_.push_back({Decl::Constant, name, value, type, {}, {}});
}

void Interpreter::AddClass(const QString& name, const QString& parent)
{
    decls_.push_back({Decl::Class, name, parent, {}, {}, {}});
}

void Interpreter::AddMethod(const QString& className, const QString& declaration, Native call)
{
    decls_.push_back({Decl::Method, className, declaration, {}, std::move(call), {}});
}

void Interpreter::AddProperty(const QString& className, const QString& property, Native get, Native set)
{
    decls_.push_back({Decl::Property, className, property, {}, std::move(get), std::move(set)});
}

void Interpreter::ClearDeclarations()
{
    decls_.clear();
}

bool Interpreter::Compile(const QString& source, std::vector<Message>& messages)
{
    // The running program is in use: a routine of the program (a window's event handling
    // while the script polls) must not replace it.
    if (running_) {
        messages.push_back({Message::Error, 0, 0, QStringLiteral("A script is running")});
        return false;
    }
    // Dropped before compiling, so a failed compilation leaves Compiled() false instead of keeping
    // the previous program.
    program_.reset();
    auto program = std::make_unique<Program>();
    Compiler compiler(*program);
    // The order matters: a class must come before its methods and properties, and a type before a
    // routine that uses it, because each declaration is resolved against those already made.
    for (const Decl& d : decls_) {
        try {
            switch (d.kind) {
            case Decl::Routine: compiler.DeclareRoutine(d.text, d.call); break;
            case Decl::TypeDecl: compiler.DeclareType(d.name, d.text); break;
            case Decl::Constant: compiler.DeclareConstant(d.name, d.extra, d.text); break;
            case Decl::Class: compiler.DeclareClass(d.name, d.text); break;
            case Decl::Method: compiler.DeclareMethod(d.name, d.text, d.call); break;
            case Decl::Property: compiler.DeclareProperty(d.name, d.text, d.call, d.set); break;
            }
        } catch (const CompileError& e) {
            // A routine of the program that cannot be declared (its name is taken) is left
            // out; the script still compiles without it.
            if (d.kind == Decl::Routine) {
                messages.push_back({Message::Warning, 0, 0, QStringLiteral("%1 in the declaration of %2; %2 is not declared").arg(e.text, d.name)});
                continue;
            }
            messages.push_back({Message::Error, 0, 0, QStringLiteral("%1 in the declaration of %2").arg(e.text, d.name)});
            return false;
        }
    }
    try {
        compiler.CompileProgram(source);
    } catch (const CompileError& e) {
        messages.push_back({Message::Error, e.line, e.col, e.text});
        return false;
    }
    program_ = std::move(program);
    return true;
}

bool Interpreter::Run(QString* error, int* line, int* col)
{
    if (running_) {
        if (error)
            *error = QStringLiteral("A script is running already");
        return false;
    }
    // The stop flag is cleared at the start, so a Stop() called between runs does not end the next
    // run at once.
    stop_.store(false);
    steps_ = 0;
    if (!program_) {
        if (error)
            *error = QStringLiteral("No compiled script");
        return false;
    }
    Ctx c;
    c.budget.limit = MaxMemory;
    c.budget.work = &c.steps;
    c.maxSteps = MaxSteps;
    c.stop = &stop_;
    if (OnPoll && PollEvery) {
        c.poll = &OnPoll;
        c.pollEvery = PollEvery;
        c.nextPoll = PollEvery;
    }
    c.checkAt = std::min(MaxSteps ? MaxSteps + 1 : UINT64_MAX, c.nextPoll);
    running_ = true;
    // Clears running_ on every way out of Run, including exceptions that are not caught here, so
    // the interpreter never stays marked as running.
    struct Ended {
        bool& running;
        ~Ended() { running = false; }
    } ended{running_};
    // The address of this local marks the base of the machine stack, and nested calls measure
    // their depth from it.
    char base = 0;
    c.stackBase = &base;
    c.maxStack = MaxStack;
    c.params = &Params;
    c.exceptionClass = program_->exceptionClass;
    try {
        c.globals.resize(program_->globals.size());
        for (size_t i = 0; i < program_->globals.size(); ++i)
            c.globals[i] = DefaultValue(c, program_->globals[i]);
        program_->main->exec(c);
    } catch (const RunError& e) {
        steps_ = c.steps;
        if (error)
            *error = e.text;
        // A line of 0 comes from a native routine that gave no place and was not called through
        // invokeNative, so the statement being run (c.line) is reported instead.
        if (line)
            *line = e.line ? e.line : c.line;
        if (col)
            *col = e.line ? e.col : c.col;
        return false;
    } catch (const std::bad_alloc&) {
        steps_ = c.steps;
        if (error)
            *error = QStringLiteral("Out of memory");
        if (line)
            *line = c.line;
        if (col)
            *col = c.col;
        return false;
    }
    steps_ = c.steps;
    return true;
}

}  // namespace ts::pascal
