/*
 * Holds the executable statement, object and call nodes of the tree-walking interpreter, and the
 * recursive-descent Compiler that builds that tree from tokens. Parsing runs CompileProgram →
 * declarations → routine/heading → compound → statement → expression → simpleExpression → term →
 * factor → designator/selectors. binary and Convert pick each node class from the operand types
 * and fold constant subtrees through evaluate, which runs the nodes once in a throwaway Ctx. The
 * Compiler shares state across these calls: the token list and position, the globals_ and locals_
 * symbol tables, proc_ for the routine being compiled, the loops_, handlers_ and depth_ counters,
 * and prelude_, which zeroes error places during declarations. At run time each exec returns a
 * Flow that sequences and loops pass outward.
 */
#include "script/pascalcompiler.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ts::pascal {

// ---- statements ----------------------------------------------------------------------------

struct Sequence : Stmt {
    // Statements run in order, and the first Break, Continue or Exit stops the sequence and is
    // handed to the enclosing loop or call.
    std::vector<StmtP> list;
    Flow exec(Ctx& c) override
    {
        for (StmtP& s : list)
            if (const Flow f = s->exec(c); f != Flow::Normal)
                return f;
        return Flow::Normal;
    }
};

struct EmptyStmt : Stmt {
    Flow exec(Ctx& c) override
    {
        // Even an empty statement counts as a step, so "while True do ;" still reaches the step
        // limit and still sees the stop flag.
        tick(c);
        return Flow::Normal;
    }
};

struct AssignInt : Stmt {
    ExprP lhs, rhs;
    Type* t = nullptr;
    Flow exec(Ctx& c) override
    {
        tick(c);
        // The right side is evaluated before the target is located, and its value is wrapped into
        // the range of the target's integer type, so a Byte variable never holds a value outside
        // Byte.
        const int64_t v = WrapInt(t, rhs->evalInt(c));
        // keep holds a reference to the heap object that contains the target slot, so the pointer
        // returned by ref stays valid until the write is done.
        Rc<Heap> keep;
        lhs->ref(c, keep)->i = v;
        return Flow::Normal;
    }
};

struct AssignFloat : Stmt {
    ExprP lhs, rhs;
    Flow exec(Ctx& c) override
    {
        tick(c);
        const double v = rhs->evalFloat(c);
        Rc<Heap> keep;
        lhs->ref(c, keep)->f = v;
        return Flow::Normal;
    }
};

struct AssignValue : Stmt {
    ExprP lhs, rhs;
    Flow exec(Ctx& c) override
    {
        tick(c);
        // Used for strings, records, arrays, sets and objects. The value is moved into the slot,
        // and the slot's old value is released by that assignment.
        Value v = rhs->eval(c);
        Rc<Heap> keep;
        *lhs->ref(c, keep) = std::move(v);
        return Flow::Normal;
    }
};

struct AssignStrIndex : Stmt {
    ExprP base, index, rhs;
    Flow exec(Ctx& c) override
    {
        tick(c);
        // The character is evaluated first, then the index, then the string variable. The string
        // is copied, changed at one position and stored back as a new string, so other holders of
        // the old text keep it unchanged.
        const int64_t ch = rhs->evalInt(c);
        const int64_t i = index->evalInt(c);
        Rc<Heap> keep;
        Value* b = base->ref(c, keep);
        QString s = Str(*b);
        // String indices start at 1. With s = 'abc', s[2] := 'x' gives 'axc', while s[0] or s[4]
        // fails.
        if (i < 1 || i > s.size())
            Fail(this, QStringLiteral("Out of string range (index %1)").arg(i));
        s[qsizetype(i - 1)] = QChar(char16_t(ch));
        *b = MakeStr(c, std::move(s));
        return Flow::Normal;
    }
};

// `s := s + a + b...` on a string variable: the tail is appended to the variable's own
// string when nothing else holds it, so that a loop of appends costs what it appends and
// not, each time, the length of the whole string.
struct AppendStr : Stmt {
    ExprP lhs, head;
    std::vector<ExprP> tail;
    // The head and every tail part are evaluated before the target is touched, and the total
    // length is checked first, so an overlong append fails and leaves the variable unchanged.
    Flow exec(Ctx& c) override
    {
        tick(c);
        Value x = head->eval(c);
        std::vector<Value> parts;
        parts.reserve(tail.size());
        qsizetype added = 0;
        for (const ExprP& e : tail) {
            parts.push_back(e->eval(c));
            added += Str(parts.back()).size();
        }
        if (Str(x).size() + added > MaxStringLength)
            Fail(this, QStringLiteral("String too long"));
        Rc<Heap> keep;
        Value* target = lhs->ref(c, keep);
        // The fast path applies only when the head is the variable's own string. x is cleared so
        // that its extra reference goes away; a count of 1 then means no other variable shares the
        // string, and it can be changed in place.
        if (x.h && target->h.get() == x.h.get()) {
            x = Value();
            if (target->h->refs == 1) {
                // The string grows by doubling, each growth charged before it is made.
                auto* o = static_cast<StrObj*>(target->h.get());
                const qsizetype needed = o->s.size() + added;
                if (needed > o->s.capacity()) {
                    // For a 10-character string with capacity 10 and 3 characters added: needed =
                    // 13, and capacity = min(max(13, 20), MaxStringLength) = 20. Only the
                    // difference between the new cost and the charged cost is added to the budget.
                    const qsizetype capacity = std::min(std::max(needed, o->s.capacity() * 2), MaxStringLength);
                    const size_t cost = sizeof(StrObj) + size_t(capacity) * 2;
                    if (cost > o->cost) {
                        c.budget.charge(cost - o->cost);
                        o->cost = cost;
                    }
                    o->s.reserve(capacity);
                }
                for (const Value& v : parts)
                    o->s += Str(v);
                return Flow::Normal;
            }
            // Another holder shares the string, so x gets it back and the copying path below
            // builds a new string.
            x = *target;
        }
        QString out = Str(x);
        for (const Value& v : parts)
            out += Str(v);
        *target = MakeStr(c, std::move(out));
        return Flow::Normal;
    }
};

// Whether `a` and `b` name the same plain variable.
static bool sameVariable(const Expr* a, const Expr* b)
{
    // Only the same global slot or the same local slot counts. Var parameters and anything else
    // give false, so those appends take the copying path.
    if (const auto* g = dynamic_cast<const GlobalVar*>(a))
        if (const auto* h = dynamic_cast<const GlobalVar*>(b))
            return g->slot == h->slot;
    if (const auto* l = dynamic_cast<const LocalVar*>(a))
        if (const auto* m = dynamic_cast<const LocalVar*>(b))
            return l->slot == m->slot;
    return false;
}

struct ExprStmt : Stmt {
    ExprP e;
    Flow exec(Ctx& c) override
    {
        tick(c);
        // The value of a function called as a statement is discarded.
        e->eval(c);
        return Flow::Normal;
    }
};

struct IfStmt : Stmt {
    ExprP cond;
    StmtP then, otherwise;
    Flow exec(Ctx& c) override
    {
        tick(c);
        // Any nonzero condition counts as true, matching the 1/0 form of booleans.
        if (cond->evalInt(c))
            return then->exec(c);
        return otherwise ? otherwise->exec(c) : Flow::Normal;
    }
};

struct WhileStmt : Stmt {
    ExprP cond;
    StmtP body;
    Flow exec(Ctx& c) override
    {
        for (;;) {
            // One step per test of the condition. Continue is not handled here: the loop simply
            // goes on to the next test.
            tick(c);
            if (!cond->evalInt(c))
                return Flow::Normal;
            const Flow f = body->exec(c);
            if (f == Flow::Break)
                return Flow::Normal;
            if (f == Flow::Exit)
                return f;
        }
    }
};

struct RepeatStmt : Stmt {
    Sequence body;
    ExprP cond;
    Flow exec(Ctx& c) override
    {
        for (;;) {
            // The body always runs once before the condition is tested, and the loop ends when the
            // condition becomes true.
            tick(c);
            const Flow f = body.exec(c);
            if (f == Flow::Break)
                return Flow::Normal;
            if (f == Flow::Exit)
                return f;
            if (cond->evalInt(c))
                return Flow::Normal;
        }
    }
};

struct ForStmt : Stmt {
    ExprP var, from, to;
    Type* t = nullptr;
    bool down = false;
    StmtP body;
    Flow exec(Ctx& c) override
    {
        tick(c);
        // Both bounds are evaluated once, before the variable is located, so changing them inside
        // the body does not change the number of passes.
        const int64_t a = from->evalInt(c);
        const int64_t b = to->evalInt(c);
        Rc<Heap> keep;
        Value* v = var->ref(c, keep);
        // An empty range runs nothing and leaves the variable unchanged: for example "for i := 3
        // to 1" or "for i := 1 downto 3".
        if (down ? a < b : a > b)
            return Flow::Normal;
        for (int64_t i = a;; down ? --i : ++i) {
            v->i = WrapInt(t, i);
            const Flow f = body->exec(c);
            if (f == Flow::Break)
                return Flow::Normal;
            if (f == Flow::Exit)
                return f;
            // The loop ends by comparing i with the bound before stepping, so i never steps past
            // b. "for i := 1 to 3" runs the body with 1, 2 and 3 and ends with i = 3, and a bound
            // of INT64_MAX cannot overflow.
            if (i == b)
                return Flow::Normal;
            // The first pass was counted by the tick above, so each further pass counts one more
            // step.
            tick(c);
        }
    }
};

struct CaseStmt : Stmt {
    struct Branch {
        std::vector<std::pair<Value, Value>> ranges;
        StmtP body;
    };
    ExprP selector;
    bool strings = false;
    std::vector<Branch> branches;
    StmtP otherwise;
    Flow exec(Ctx& c) override
    {
        tick(c);
        const Value v = selector->eval(c);
        // Branches and their labels are tried in source order and the first hit wins. A range is
        // inclusive, so with "1..3: A; 2: B" a selector of 2 runs A.
        for (Branch& b : branches)
            for (const auto& [lo, hi] : b.ranges) {
                // String labels are compared with lo alone, because the compiler refuses string
                // ranges and sets hi equal to lo.
                const bool hit = strings ? Str(lo) == Str(v) : (v.i >= lo.i && v.i <= hi.i);
                if (hit)
                    return b.body->exec(c);
            }
        return otherwise ? otherwise->exec(c) : Flow::Normal;
    }
};

struct JumpStmt : Stmt {
    Flow kind = Flow::Break;
    Flow exec(Ctx& c) override
    {
        tick(c);
        // Break, Continue or Exit goes outward through Sequence until a loop consumes it. An Exit
        // reaches the routine call, which ignores the flow its body returns.
        return kind;
    }
};

// ---- objects and exceptions ----------------------------------------------------------------

namespace {

// The object of an exception: its message.
struct ExceptionObject : Object {
    // The object behind Exception and its descendants. messageOf reads its text, and the Message
    // property reads and writes it.
    explicit ExceptionObject(QString text) : message(std::move(text)) {}
    QString message;
};

// Calls a routine of the program with the values of its arguments.
Value invokeNative(Ctx& c, const Node* at, Proc& p, std::vector<Value>& values)
{
    // The result slot carries the routine's result type, so an object returned by a constructor or
    // a method is wrapped with its class.
    Value result;
    Call call(c, p.paramTypes, values);
    call.SetResultSlot(&result, p.result);
    try {
        p.native(call);
    } catch (RunError& e) {
        // A RunError that a native routine throws without a place gets the place of the call, and
        // is rethrown with its fatal flag unchanged.
        if (!e.line && at) {
            e.line = at->line;
            e.col = at->col;
        }
        throw;
    } catch (const std::exception& e) {
        // Any other std::exception becomes a run-time error whose text is what() decoded as UTF-8.
        Fail(at, QString::fromUtf8(e.what()));
    }
    return result;
}

const void* objectId(const Value& v)
{
    // Compares the underlying Object pointers. Two Values that wrap the same Object are the same
    // object, and nil gives null.
    return v.h ? static_cast<ObjHeap*>(v.h.get())->obj.get() : nullptr;
}

// The exception object of an error: the one raised, or an Exception with the error's text.
Value exceptionOf(Ctx& c, const RunError& e)
{
    // An error raised by raise already carries its object. Errors of the run itself, such as
    // "Division by zero", get a new object of the program's Exception class that holds the error
    // text, so "on E: Exception" catches them.
    if (e.object.h)
        return e.object;
    Value v;
    v.h = Rc<Heap>(new ObjHeap(&c.budget, std::make_shared<ExceptionObject>(e.text), c.exceptionClass));
    return v;
}

QString messageOf(const Value& object)
{
    // Only ExceptionObjects carry a message; nil or any other object gives an empty text.
    const auto* o = object.h ? dynamic_cast<ExceptionObject*>(static_cast<ObjHeap*>(object.h.get())->obj.get()) : nullptr;
    return o ? o->message : QString();
}

}  // namespace

// A method, a constructor (no object) or the getter of a property of a declared class.
struct MemberCall : Expr {
    ExprP self;
    Proc* proc = nullptr;
    const Member* member = nullptr;
    std::vector<ExprP> args;
    bool nilAllowed = false;  // Free does nothing on nil
    // The object is evaluated first and passed as argument 0, followed by the arguments. A
    // constructor has no self, so its arguments start at 0.
    Value eval(Ctx& c) override
    {
        std::vector<Value> values;
        values.reserve(args.size() + 1);
        if (self) {
            values.push_back(self->eval(c));
            if (!values.back().h) {
                // Only Free is marked nilAllowed: Free on nil does nothing and returns nil, while
                // any other member on nil is a run-time error.
                if (nilAllowed)
                    return Value();
                Fail(this, QStringLiteral("Object is nil"));
            }
        }
        for (ExprP& a : args)
            values.push_back(a->eval(c));
        return invokeNative(c, this, *proc, values);
    }
};

struct PropertyAssign : Stmt {
    ExprP self;
    Proc* setter = nullptr;
    ExprP value;
    Flow exec(Ctx& c) override
    {
        // The object is evaluated before the value, and the setter receives them as arguments 0
        // and 1.
        tick(c);
        std::vector<Value> values;
        values.push_back(self->eval(c));
        if (!values.back().h)
            Fail(this, QStringLiteral("Object is nil"));
        values.push_back(value->eval(c));
        invokeNative(c, this, *setter, values);
        return Flow::Normal;
    }
};

// = and <> of objects: the same object or not (nil is no object).
struct ObjectCmp : Expr {
    ExprP a, b;
    bool equal = true;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    // equal selects between = and <>. Assigned(x) is built as x <> nil, so it gives 1 for any
    // object.
    int64_t evalInt(Ctx& c) override { return (objectId(a->eval(c)) == objectId(b->eval(c))) == equal; }
};

struct TryFinally : Stmt {
    Sequence body, cleanup;
    Flow exec(Ctx& c) override
    {
        tick(c);
        Flow f = Flow::Normal;
        // The flow of the body is kept so that a Break or an Exit leaving the try still happens
        // after the cleanup.
        try {
            f = body.exec(c);
        } catch (const RunError& e) {
            // A stop or an exhausted limit ends the run without running more of the script.
            if (!e.fatal)
                cleanup.exec(c);
            // After a non-fatal error the cleanup runs and the same error continues outward. Fatal
            // errors skip the cleanup entirely.
            throw;
        }
        const Flow g = cleanup.exec(c);
        // A jump made by the cleanup (an Exit inside finally) overrides the body's flow. Otherwise
        // the body's Break, Continue or Exit goes on.
        return g != Flow::Normal ? g : f;
    }
};

struct TryExcept : Stmt {
    struct Handler {
        const Type* cls = nullptr;
        ExprP var;  // E of "on E: TClass do", when named
        StmtP stmt;
    };
    Sequence body;
    std::vector<Handler> handlers;  // on ... do
    Sequence otherwise;             // the handler of a plain except, or the else part
    bool plain = true, hasElse = false;
    Flow exec(Ctx& c) override
    {
        tick(c);
        RunError error;
        try {
            return body.exec(c);
        } catch (RunError& e) {
            if (e.fatal)
                throw;
            // The error is moved out of the catch block so that the handler runs after that block
            // has ended, and can raise again or throw a new error.
            error = std::move(e);
        }
        Value object = exceptionOf(c, error);
        const Type* cls = static_cast<ObjHeap*>(object.h.get())->type;
        Stmt* chosen = nullptr;
        // Handlers are tried in source order and the first one whose class is the object's class
        // or an ancestor wins, so an "on Exception do" placed first catches everything.
        for (Handler& h : handlers) {
            if (cls && cls->derivesFrom(h.cls)) {
                if (h.var) {
                    Rc<Heap> keep;
                    *h.var->ref(c, keep) = object;
                }
                chosen = h.stmt.get();
                break;
            }
        }
        if (!chosen && (plain || hasElse))
            chosen = &otherwise;
        // With only "on" handlers and no else part, an unmatched error is rethrown as it was, with
        // its object and text.
        if (!chosen)
            throw error;
        // While the handler runs, its object sits on the handling stack, where a bare "raise" and
        // GetExceptionMessage find it. The guard pops it on every exit, thrown errors included.
        c.handling.push_back(object);
        struct Handled {
            Ctx& c;
            ~Handled() { c.handling.pop_back(); }
        } handled{c};
        return chosen->exec(c);
    }
};

struct RaiseStmt : Stmt {
    ExprP object;  // none: the exception being handled again
    Flow exec(Ctx& c) override
    {
        tick(c);
        // A bare "raise" takes the object currently being handled. Raising a nil object, or a bare
        // raise with nothing being handled, is a run-time error.
        Value v = object ? object->eval(c) : c.handling.empty() ? Value() : c.handling.back();
        if (!v.h)
            Fail(this, object ? QStringLiteral("Object is nil") : QStringLiteral("No exception to raise again"));
        // The error is non-fatal and carries the object itself, so a handler further out receives
        // the same object, and its text is the exception's message.
        throw RunError{messageOf(v), line, col, false, v};
    }
};

// ---- calls ---------------------------------------------------------------------------------

namespace {

void checkStack(Ctx& c, const Node* at)
{
    char probe = 0;
    // The byte distance between Run's base variable and this local measures how deep the calls
    // have nested. Going past maxStack is fatal, so no handler can catch it and go on recursing.
    if (c.stackBase && size_t(c.stackBase - &probe) > c.maxStack)
        throw RunError{QStringLiteral("Stack overflow (calls nested too deep)"), at ? at->line : 0, at ? at->col : 0,
                       true, {}};
}

}  // namespace

Value CallUser::eval(Ctx& c)
{
    checkStack(c, this);
    Proc& p = *proc;
    // Arguments are evaluated in the caller's frame, before c.frame is switched, so they read the
    // caller's variables.
    std::vector<Value> locals(p.locals.size());
    std::vector<Ref> refs(size_t(p.refCount));
    for (size_t i = 0; i < p.params.size(); ++i) {
        const Param& prm = p.params[i];
        // A var parameter stores a pointer to the caller's slot, together with a reference that
        // keeps the slot's heap object alive while the call runs.
        if (prm.byRef)
            refs[size_t(prm.slot)].p = args[i]->ref(c, refs[size_t(prm.slot)].keep);
        else
            locals[size_t(prm.slot)] = args[i]->eval(c);
    }
    for (size_t s = 0; s < p.locals.size(); ++s) {
        const Type* lt = p.locals[s];
        if (lt && (lt->k == TK::Record || lt->k == TK::Array))
            locals[s] = DefaultValue(c, lt);
    }
    // The caller's frame comes back however the body ends: an exception may be handled
    // further up.
    struct Frame {
        Ctx& c;
        Value* frame;
        Ref* refs;
        int line, col;
        // Restores the caller's frame, var parameters and current place even when the body throws,
        // because a handler further up may catch the error and go on running the caller.
        ~Frame()
        {
            c.frame = frame;
            c.refs = refs;
            c.line = line;
            c.col = col;
        }
    } saved{c, c.frame, c.refs, c.line, c.col};
    c.frame = locals.data();
    c.refs = refs.data();
    p.body->exec(c);
    // A function's result is local slot 0, written either through Result or through an assignment
    // to the function's name. Procedures give an empty Value.
    return p.isFunction ? std::move(locals[0]) : Value();
}

Value CallNative::eval(Ctx& c)
{
    // Native routines called by name get their arguments as evaluated values only; var parameters
    // are not passed by reference here.
    std::vector<Value> values;
    values.reserve(args.size());
    for (ExprP& a : args)
        values.push_back(a->eval(c));
    Value result;
    Call call(c, proc->paramTypes, values);
    // No result type is given, so an object returned here is wrapped without a class, unlike in
    // invokeNative.
    call.SetResultSlot(&result);
    try {
        proc->native(call);
    } catch (const RunError&) {
        // RunErrors pass through unchanged, with their place and fatal flag, while other
        // exceptions become run-time errors at this call.
        throw;
    } catch (const std::exception& e) {
        Fail(this, QString::fromUtf8(e.what()));
    }
    return result;
}

// ---- the compiler --------------------------------------------------------------------------

namespace {

// The deepest nesting of statements, types and expressions the parser accepts. enter counts each
// level, which bounds the recursion of the parser itself.
const int MaxDepth = 200;
// The deepest expression tree: long chains like 1+1+1+... are parsed without recursion but
// evaluated with it.
const int MaxHeight = 1000;

bool sameType(const Type* a, const Type* b)
{
    // The scalar kinds match by kind alone, so Byte and Integer count as the same type here.
    // Enumerations, records and classes match only when they are the identical Type.
    if (a == b)
        return true;
    if (a->k != b->k)
        return false;
    switch (a->k) {
    case TK::Int: case TK::Float: case TK::Bool: case TK::Char: case TK::Str: case TK::Void:
        return true;
    case TK::Array:
        // Static arrays also need equal bounds: array[1..3] of Integer matches array[1..3] of
        // Byte, but not array[0..2] of Integer.
        return a->lo == b->lo && a->hi == b->hi && sameType(a->elem, b->elem);
    case TK::DynArray: case TK::OpenArray:
        return sameType(a->elem, b->elem);
    case TK::Set:
        return sameType(a->elem, b->elem);
    default:
        return false;
    }
}

template <template <Op> class N, Op O>
ExprP make2(ExprP a, ExprP b, Type* t)
{
    auto n = std::make_unique<N<O>>();
    // A binary node takes its place from its left operand; binary overwrites it with the
    // operator's place afterwards.
    n->line = a->line;
    n->col = a->col;
    n->t = t;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
}

template <template <Op> class N>
ExprP makeCmp(Tok op, ExprP a, ExprP b, Type* t)
{
    // Any operator other than the first five becomes Ge, so callers must pass comparison tokens
    // only, which they check with isCompare.
    switch (op) {
    case Tok::Eq: return make2<N, Op::Eq>(std::move(a), std::move(b), t);
    case Tok::Ne: return make2<N, Op::Ne>(std::move(a), std::move(b), t);
    case Tok::Lt: return make2<N, Op::Lt>(std::move(a), std::move(b), t);
    case Tok::Gt: return make2<N, Op::Gt>(std::move(a), std::move(b), t);
    case Tok::Le: return make2<N, Op::Le>(std::move(a), std::move(b), t);
    default: return make2<N, Op::Ge>(std::move(a), std::move(b), t);
    }
}

bool isCompare(Tok k)
{
    return k == Tok::Eq || k == Tok::Ne || k == Tok::Lt || k == Tok::Gt || k == Tok::Le || k == Tok::Ge;
}

}  // namespace

Compiler::Compiler(Program& p) : p_(p)
{
    // Constants made at compile time are charged to a budget with a practically unlimited limit,
    // so large constant strings never fail while compiling.
    p_.constants.limit = std::numeric_limits<size_t>::max() / 2;
    const auto intType = [this](const char* name, int64_t lo, int64_t hi) {
        Type* t = NewType(TK::Int, QString::fromLatin1(name));
        t->lo = lo;
        t->hi = hi;
        return t;
    };
    // Each integer type carries its range in lo and hi. Convert and WrapInt use these ranges to
    // decide when a value must be brought into range.
    tInt64 = intType("Int64", INT64_MIN, INT64_MAX);
    tInteger = intType("Integer", INT32_MIN, INT32_MAX);
    Type* cardinal = intType("Cardinal", 0, UINT32_MAX);
    Type* byte = intType("Byte", 0, 255);
    Type* word = intType("Word", 0, 65535);
    Type* smallint = intType("SmallInt", -32768, 32767);
    Type* shortint = intType("ShortInt", -128, 127);
    tFloat = NewType(TK::Float, QStringLiteral("Double"));
    Type* datetime = NewType(TK::Float, QStringLiteral("TDateTime"));
    tBool = NewType(TK::Bool, QStringLiteral("Boolean"));
    tBool->hi = 1;
    tBool->names = {QStringLiteral("False"), QStringLiteral("True")};
    tChar = NewType(TK::Char, QStringLiteral("Char"));
    tChar->hi = 65535;
    tStr = NewType(TK::Str, QStringLiteral("string"));
    tVoid = NewType(TK::Void);
    tEmptySet = NewType(TK::EmptySet);
    // Symbol keys are stored in lower case, and lookup lowers the name too, so identifiers are
    // case-insensitive. The aliases share a single Type: LongInt is Integer and Real is Double.
    const auto type = [this](const char* name, Type* t) {
        Sym s;
        s.kind = Sym::TypeName;
        s.t = t;
        globals_.insert(QString::fromLatin1(name).toLower(), s);
    };
    type("Integer", tInteger);
    type("LongInt", tInteger);
    type("Int64", tInt64);
    type("Cardinal", cardinal);
    type("LongWord", cardinal);
    type("DWord", cardinal);
    type("Byte", byte);
    type("Word", word);
    type("SmallInt", smallint);
    type("ShortInt", shortint);
    type("Double", tFloat);
    type("Single", tFloat);
    type("Extended", tFloat);
    type("Real", tFloat);
    type("Currency", tFloat);
    type("TDateTime", datetime);
    type("Boolean", tBool);
    type("Char", tChar);
    type("WideChar", tChar);
    type("AnsiChar", tChar);
    type("string", tStr);
    type("widestring", tStr);
    type("AnsiString", tStr);
    type("UnicodeString", tStr);
    type("ShortString", tStr);
    // False and True are constants of Boolean with the values 0 and 1, matching tBool->names,
    // which lists False first.
    for (int b = 0; b < 2; ++b) {
        Sym s;
        s.kind = Sym::Const;
        s.t = tBool;
        s.v.i = b;
        globals_.insert(b ? QStringLiteral("true") : QStringLiteral("false"), s);
    }

    // The classes every script knows: TObject and Exception, whose objects raise carries.
    tNil = NewType(TK::Nil, QStringLiteral("nil"));
    // tObject is still null at this point, so TObject itself gets no parent. Free must be
    // TObject's first member, because memberCall compares against members.front() to let Free run
    // on nil.
    DeclareClass(QStringLiteral("TObject"), QString());
    tObject = classNamed(QStringLiteral("TObject"));
    tObject->members.push_back({Member::Method, QStringLiteral("Free"),
                                nativeProc(QStringLiteral("Free"), nullptr, {{QStringLiteral("Self"), tObject, false, 0}},
                                           [](Call&) {}),
                                nullptr, nullptr});
    DeclareClass(QStringLiteral("Exception"), QStringLiteral("TObject"));
    tException = classNamed(QStringLiteral("Exception"));
    p_.exceptionClass = tException;
    // Exception.Create(Msg) makes an ExceptionObject holding Msg; the Message property below reads
    // and writes that text.
    tException->members.push_back(
        {Member::Constructor, QStringLiteral("Create"),
         nativeProc(QStringLiteral("Create"), tException, {{QStringLiteral("Msg"), tStr, false, 0}},
                    [](Call& call) { call.Return(std::make_shared<ExceptionObject>(call.String(0))); }),
         nullptr, nullptr});
    tException->members.push_back(
        {Member::Property, QStringLiteral("Message"),
         nativeProc(QStringLiteral("Message"), tStr, {{QStringLiteral("Self"), tException, false, 0}},
                    [](Call& call) { call.Return(call.Object<ExceptionObject>(0).message); }),
         nativeProc(QStringLiteral("Message"), nullptr,
                    {{QStringLiteral("Self"), tException, false, 0}, {QStringLiteral("Value"), tStr, false, 0}},
                    [](Call& call) { call.Object<ExceptionObject>(0).message = call.String(1); }),
         tStr});
    // The message of the exception being handled (empty outside a handler).
    Sym message;
    message.kind = Sym::Routine;
    message.t = tStr;
    // A routine with no parameters, reachable as GetExceptionMessage. It reads the top of the
    // handling stack that TryExcept maintains.
    message.proc = nativeProc(QStringLiteral("GetExceptionMessage"), tStr, {}, [](Call& call) {
        const std::vector<Value>& handling = call.Context().handling;
        call.Return(handling.empty() ? QString() : messageOf(handling.back()));
    });
    globals_.insert(QStringLiteral("getexceptionmessage"), message);
}

Proc* Compiler::nativeProc(const QString& name, Type* result, std::vector<Param> params, Native call)
{
    // Procs live in the Program, so pointers to them stay valid for as long as the compiled
    // program exists.
    p_.procs.push_back(std::make_unique<Proc>());
    Proc* p = p_.procs.back().get();
    p->name = name;
    p->isFunction = result != nullptr;
    p->result = result;
    for (const Param& prm : params)
        p->paramTypes.push_back(prm.t);
    p->params = std::move(params);
    p->native = std::move(call);
    // Marked defined so that CompileProgram's check for unsatisfied forward declarations skips
    // native routines.
    p->defined = true;
    return p;
}

Type* Compiler::classNamed(const QString& name)
{
    const Sym* s = lookup(name);
    return s && s->kind == Sym::TypeName && s->t->k == TK::Class ? s->t : nullptr;
}

void Compiler::DeclareClass(const QString& name, const QString& parent)
{
    // With no parent the class derives from TObject. A named parent must be a class declared
    // earlier.
    Type* base = parent.isEmpty() ? tObject : classNamed(parent);
    if (!base && !parent.isEmpty())
        Error(QStringLiteral("Unknown class '%1'").arg(parent), 0, 0);
    // The name must be free among all visible symbols, types and routines included, not just among
    // classes.
    if (lookup(name))
        Error(QStringLiteral("Duplicate identifier '%1'").arg(name), 0, 0);
    Type* t = NewType(TK::Class, name);
    t->parent = base;
    Sym s;
    s.kind = Sym::TypeName;
    s.t = t;
    globals_.insert(name.toLower(), s);
}

void Compiler::DeclareMethod(const QString& className, const QString& text, Native call)
{
    prelude_ = true;
    Type* cls = classNamed(className);
    if (!cls)
        Error(QStringLiteral("Unknown class '%1'").arg(className), 0, 0);
    setTokens(text);
    const Token kind = take();
    // "constructor" is not a keyword of the dialect; the lexer gives it as an unsupported token,
    // so it is recognised by its text.
    const bool constructor = kind.kind == Tok::KUnsupported && kind.text.compare(u"constructor", Qt::CaseInsensitive) == 0;
    if (kind.kind != Tok::KProcedure && kind.kind != Tok::KFunction && !constructor)
        Error(QStringLiteral("'PROCEDURE' expected"), kind.line, kind.col);
    const QString name = ident();
    std::vector<Param> params = parameters();
    Type* result = nullptr;
    if (kind.kind == Tok::KFunction) {
        expect(Tok::Colon);
        result = typeSpec();
    }
    accept(Tok::Semi);
    // The heading must be the whole text: any token left after it is an error.
    expect(Tok::End);
    // A constructor returns an object of its class and takes no Self. Methods get Self prepended
    // as parameter 0, which matches the argument order MemberCall builds.
    if (constructor)
        result = cls;
    else
        params.insert(params.begin(), Param{QStringLiteral("Self"), cls, false, 0});
    cls->members.push_back({constructor ? Member::Constructor : Member::Method, name,
                            nativeProc(name, result, std::move(params), std::move(call)), nullptr, nullptr});
    prelude_ = false;
}

void Compiler::DeclareProperty(const QString& className, const QString& text, Native get, Native set)
{
    prelude_ = true;
    Type* cls = classNamed(className);
    if (!cls)
        Error(QStringLiteral("Unknown class '%1'").arg(className), 0, 0);
    setTokens(text);
    const QString name = ident();
    expect(Tok::Colon);
    Type* t = typeSpec();
    accept(Tok::Semi);
    expect(Tok::End);
    // The getter takes the object and returns the property's type. The setter, when given, takes
    // the object and the value, and a property without one is refused as an assignment target.
    const Param self{QStringLiteral("Self"), cls, false, 0};
    Proc* getter = nativeProc(name, t, {self}, std::move(get));
    Proc* setter = set ? nativeProc(name, nullptr, {self, Param{QStringLiteral("Value"), t, false, 0}}, std::move(set))
                       : nullptr;
    cls->members.push_back({Member::Property, name, getter, setter, t});
    prelude_ = false;
}

// A member of an object of `cls` (its name is next): a method call or a property's value.
ExprP Compiler::memberCall(ExprP self, Type* cls, const Token& at)
{
    const Token mt = peek();
    const QString name = ident();
    const Member* m = cls->member(name);
    // Constructors are reachable only through the class name (no self), and methods and properties
    // only through an object. "TBitmap.Create" passes, and "bmp.Create" is refused.
    if (!m || (m->kind == Member::Constructor) != !self)
        Error(self ? QStringLiteral("Unknown member '%1' of %2").arg(name, cls->name)
                   : QStringLiteral("'%1' is not a constructor of %2").arg(name, cls->name),
              mt.line, mt.col);
    auto call = std::make_unique<MemberCall>();
    call->member = m;
    call->proc = m->proc;
    // Only TObject's Free, which every class inherits, may be called on nil.
    call->nilAllowed = m->proc == tObject->members.front().proc;
    if (m->kind != Member::Property) {
        std::vector<ExprP> args = argumentList();
        const size_t first = self ? 1 : 0;
        // The parameter list counts Self for methods, so a method "procedure Draw(x, y: Integer)"
        // has 3 parameters and needs 2 arguments.
        if (args.size() + first != m->proc->params.size())
            Error(QStringLiteral("Invalid number of parameters"), mt.line, mt.col);
        for (size_t i = 0; i < args.size(); ++i)
            args[i] = Convert(std::move(args[i]), m->proc->params[i + first].t);
        call->args = std::move(args);
    }
    // A property read takes no arguments, so its height comes from the object expression alone.
    call->height = std::max(self ? self->height : 0, call->args.empty() ? 0 : HeightOf(call->args)) + 1;
    if (call->height > MaxHeight)
        Error(QStringLiteral("Expression too complex"), at.line, at.col);
    call->self = std::move(self);
    // A property has its declared type, a function its result type, and a procedure Void. Void is
    // refused as an operand by binary and Convert.
    call->t = m->kind == Member::Property ? m->t : m->proc->isFunction ? m->proc->result : tVoid;
    call->line = mt.line;
    call->col = mt.col;
    return call;
}

Type* Compiler::NewType(TK k, const QString& name)
{
    // Types are owned by the Program, so Type pointers kept in nodes and symbols stay valid for as
    // long as the program exists.
    p_.types.push_back(std::make_unique<Type>());
    Type* t = p_.types.back().get();
    t->k = k;
    t->name = name;
    return t;
}

Type* Compiler::OpenArrayOf(Type* elem)
{
    // A new Type is made each time. varSection and heading change the kind of this type to
    // DynArray in place, and that change affects only the declaration it was made for.
    Type* t = NewType(TK::OpenArray, QStringLiteral("array of ") + elem->name);
    t->elem = elem;
    return t;
}

void Compiler::Error(const QString& text, const Node* at) const
{
    Error(text, at ? at->line : 0, at ? at->col : 0);
}

void Compiler::Error(const QString& text, int line, int col) const
{
    // Errors in declarations added by the program are reported with place 0, which
    // Message::ToString prints as "(declarations)".
    if (prelude_)
        throw CompileError{text, 0, 0};
    throw CompileError{text, line, col};
}

// ---- tokens --------------------------------------------------------------------------------

const Token& Compiler::peek(int ahead) const
{
    // Reading past the end gives the last token again, so lookahead near the end of the text never
    // goes out of range.
    const size_t i = std::min(pos_ + size_t(ahead), toks_.size() - 1);
    return toks_[i];
}

const Token& Compiler::take()
{
    const Token& t = toks_[pos_];
    // The position never moves past the last token, so repeated take and expect calls at the end
    // keep seeing it.
    if (pos_ + 1 < toks_.size())
        ++pos_;
    return t;
}

bool Compiler::accept(Tok k)
{
    if (peek().kind != k)
        return false;
    take();
    return true;
}

const Token& Compiler::expect(Tok k)
{
    const Token& t = peek();
    if (t.kind != k) {
        // An unsupported keyword in place of the expected token gets the clearer "not supported"
        // message.
        if (t.kind == Tok::KUnsupported)
            Error(QStringLiteral("'%1' is not supported by this script engine").arg(t.text), t.line, t.col);
        Error(QStringLiteral("%1 expected").arg(TokName(k)), t.line, t.col);
    }
    return take();
}

QString Compiler::ident()
{
    const Token& t = peek();
    if (t.kind == Tok::KUnsupported)
        Error(QStringLiteral("'%1' is not supported by this script engine").arg(t.text), t.line, t.col);
    if (t.kind != Tok::Ident)
        Error(QStringLiteral("Identifier expected"), t.line, t.col);
    return take().text;
}

void Compiler::setTokens(const QString& text)
{
    try {
        // A lexing error is reported as a compile error at the place the lexer gives. The position
        // restarts at the first token.
        toks_ = Tokenize(text);
    } catch (const LexError& e) {
        Error(e.text, e.line, e.col);
    }
    pos_ = 0;
}

void Compiler::enter(const Token& at)
{
    // Every parser level that may recurse enters here first, so deeply nested input ends with
    // "Nesting too deep" instead of exhausting the stack.
    if (++depth_ > MaxDepth)
        Error(QStringLiteral("Nesting too deep"), at.line, at.col);
}

// ---- symbols -------------------------------------------------------------------------------

void Compiler::define(const QString& name, Sym sym, const Token& at)
{
    const QString key = name.toLower();
    // Names go into the routine's own table while a routine body is compiled, and into the globals
    // otherwise. A local may therefore shadow a global, but two names in one scope may not be
    // equal.
    QHash<QString, Sym>& scope = locals_ ? *locals_ : globals_;
    if (scope.contains(key))
        Error(QStringLiteral("Duplicate identifier '%1'").arg(name), at.line, at.col);
    scope.insert(key, std::move(sym));
}

const Sym* Compiler::lookup(const QString& name) const
{
    const QString key = name.toLower();
    // Locals are searched first, so inside a routine a local or parameter hides a global of the
    // same name.
    if (locals_) {
        const auto it = locals_->constFind(key);
        if (it != locals_->constEnd())
            return &it.value();
    }
    const auto it = globals_.constFind(key);
    return it != globals_.constEnd() ? &it.value() : nullptr;
}

ExprP Compiler::fold(ExprP e, const Token& at)
{
    auto c = std::make_unique<ConstExpr>();
    c->t = e->t;
    c->line = e->line;
    c->col = e->col;
    // The node is run once now, and only its value is kept, in a ConstExpr with the same type and
    // place.
    c->v = evaluate(*e, at);
    return c;
}

Value Compiler::constValue(Expr& e, const Token& at)
{
    // constant() decides whether the whole tree can be computed now. Variables and calls make it
    // false, and the label or bound is refused.
    if (!e.constant())
        Error(QStringLiteral("Constant expression expected"), at.line, at.col);
    return evaluate(e, at);
}

// Computes a constant expression at compile time.
Value Compiler::evaluate(Expr& e, const Token& at)
{
    // A throwaway Ctx with no step limit, no stop flag and no poll hook. A run-time error while
    // computing, such as 1 div 0, becomes a compile error at the given token.
    Ctx c;
    c.budget.limit = std::numeric_limits<size_t>::max() / 2;
    try {
        Value v = e.eval(c);
        // Strings made here must belong to the program, which outlives every run.
        if (e.t->k == TK::Str) {
            Value s;
            if (v.h)
                s.h = Rc<Heap>(new StrObj(&p_.constants, Str(v)));
            return s;
        }
        if (e.t->k == TK::Set) {
            Value s;
            if (v.h) {
                auto* o = new SetObj(&p_.constants);
                o->bits = static_cast<SetObj*>(v.h.get())->bits;
                s.h = Rc<Heap>(o);
            }
            return s;
        }
        return v;
    } catch (const RunError& r) {
        Error(r.text, at.line, at.col);
    }
}

// ---- declarations --------------------------------------------------------------------------

void Compiler::DeclareRoutine(const QString& text, Native call)
{
    prelude_ = true;
    // The number of procs is remembered so that a failed declaration can be undone.
    const size_t procs = p_.procs.size();
    try {
        setTokens(text);
        const Token& t = peek();
        if (t.kind != Tok::KProcedure && t.kind != Tok::KFunction)
            Error(QStringLiteral("'PROCEDURE' expected"), t.line, t.col);
        take();
        // forDeclaration is true, so a declaration added by the program never fills in an earlier
        // forward declaration; an existing name is a duplicate instead.
        Proc* p = heading(t.kind == Tok::KFunction, true);
        p->native = std::move(call);
        p->defined = true;
        for (const Param& prm : p->params)
            p->paramTypes.push_back(prm.t);
        accept(Tok::Semi);
        expect(Tok::End);
    } catch (const CompileError&) {
        // Leaves the compiler as it was, so that the declarations after it still count.
        if (p_.procs.size() > procs) {
            const QString key = p_.procs.back()->name.toLower();
            if (globals_.value(key).proc == p_.procs.back().get())
                globals_.remove(key);
            p_.procs.resize(procs);
        }
        prelude_ = false;
        throw;
    }
    prelude_ = false;
}

void Compiler::DeclareType(const QString& name, const QString& text)
{
    prelude_ = true;
    // The type is wrapped in Pascal text and parsed as a one-entry type section. AddType("TColor",
    // "(Red, Green)") becomes "type TColor = (Red, Green);".
    setTokens(QStringLiteral("type %1 = %2;").arg(name, text));
    expect(Tok::KType);
    typeSection();
    expect(Tok::End);
    prelude_ = false;
}

void Compiler::DeclareConstant(const QString& name, const QString& type, const QString& value)
{
    prelude_ = true;
    // AddConstant("MaxItems", "Integer", "100") is parsed as "const MaxItems: Integer = 100;", so
    // the value is converted to the declared type and must be constant.
    setTokens(QStringLiteral("const %1: %2 = %3;").arg(name, type, value));
    expect(Tok::KConst);
    constSection();
    expect(Tok::End);
    prelude_ = false;
}

void Compiler::CompileProgram(const QString& source)
{
    setTokens(source);
    // The program name and the units of a uses clause are read and ignored.
    if (accept(Tok::KProgram)) {
        ident();
        expect(Tok::Semi);
    }
    if (accept(Tok::KUses)) {
        do
            ident();
        while (accept(Tok::Comma));
        expect(Tok::Semi);
    }
    declarations(true);
    // Checked after all declarations, so a forward routine whose body never came is reported at
    // the place of its heading.
    for (const auto& proc : p_.procs)
        if (!proc->defined)
            Error(QStringLiteral("Unsatisfied forward declaration '%1'").arg(proc->name), proc->line, proc->col);
    const Token& b = peek();
    if (b.kind != Tok::KBegin)
        Error(QStringLiteral("'BEGIN' expected"), b.line, b.col);
    p_.main = compound();
    expect(Tok::Dot);
}

void Compiler::declarations(bool global)
{
    for (;;) {
        // Sections may repeat in any order. The loop ends at the first token that starts no
        // section, which for valid source is "begin".
        switch (peek().kind) {
        case Tok::KConst: take(); constSection(); break;
        case Tok::KType: take(); typeSection(); break;
        case Tok::KVar: take(); varSection(global); break;
        case Tok::KProcedure:
        case Tok::KFunction:
            // Routines are declared only at global level, which is why routine bodies need only
            // one table of locals.
            if (!global)
                Error(QStringLiteral("Nested routines are not supported"), peek().line, peek().col);
            routine(global);
            break;
        case Tok::KUnsupported:
            Error(QStringLiteral("'%1' is not supported by this script engine").arg(peek().text), peek().line, peek().col);
        default:
            return;
        }
    }
}

void Compiler::constSection()
{
    do {
        const Token at = peek();
        const QString name = ident();
        Type* declared = nullptr;
        // A declared type converts the value, so "const B: Byte = 300;" stores the value brought
        // into Byte's range, and the constant gets that type.
        if (accept(Tok::Colon))
            declared = typeSpec();
        expect(Tok::Eq);
        ExprP e = expression();
        if (declared)
            e = Convert(std::move(e), declared);
        Sym s;
        s.kind = Sym::Const;
        s.t = e->t;
        s.v = constValue(*e, at);
        define(name, std::move(s), at);
        // A new constant follows whenever the next token is an identifier, so "const A = 1; B =
        // 2;" declares both.
        expect(Tok::Semi);
    } while (peek().kind == Tok::Ident);
}

void Compiler::typeSection()
{
    do {
        const Token at = peek();
        const QString name = ident();
        expect(Tok::Eq);
        Type* t = typeSpec();
        // An anonymous type takes the first name given to it. A named type keeps its own name, so
        // "type TInt = Integer;" leaves the type named Integer.
        if (t->name.isEmpty())
            t->name = name;
        Sym s;
        s.kind = Sym::TypeName;
        s.t = t;
        define(name, std::move(s), at);
        expect(Tok::Semi);
    } while (peek().kind == Tok::Ident);
}

void Compiler::varSection(bool global)
{
    do {
        std::vector<std::pair<QString, Token>> names;
        do {
            const Token at = peek();
            names.emplace_back(ident(), at);
        } while (accept(Tok::Comma));
        expect(Tok::Colon);
        Type* t = typeSpec();
        // "array of T" in a var section is a dynamic array. typeSpec made a fresh OpenArray type
        // for it, so changing the kind here affects only this declaration.
        if (t->k == TK::OpenArray)
            t->k = TK::DynArray;
        for (const auto& [name, at] : names) {
            Sym s;
            s.kind = Sym::Var;
            s.t = t;
            if (global) {
                s.scope = 0;
                // Global slots index p_.globals, in which Run creates the values. Local slots
                // index the routine's locals, after the result and the value parameters.
                s.slot = int(p_.globals.size());
                p_.globals.push_back(t);
            } else {
                s.scope = 1;
                s.slot = int(proc_->locals.size());
                proc_->locals.push_back(t);
            }
            define(name, std::move(s), at);
        }
        expect(Tok::Semi);
    } while (peek().kind == Tok::Ident);
}

Type* Compiler::namedType(const QString& name, const Token& at)
{
    const Sym* s = lookup(name);
    if (!s)
        Error(QStringLiteral("Unknown type '%1'").arg(name), at.line, at.col);
    if (s->kind != Sym::TypeName)
        Error(QStringLiteral("Type expected"), at.line, at.col);
    return s->t;
}

Type* Compiler::typeSpec()
{
    const Token at = peek();
    enter(at);
    Type* result = nullptr;
    // "packed" is an ordinary identifier that is skipped only before record or array, so a type or
    // variable named Packed still works.
    if (at.kind == Tok::Ident && at.text.compare(u"packed", Qt::CaseInsensitive) == 0 &&
        (peek(1).kind == Tok::KRecord || peek(1).kind == Tok::KArray))
        take();
    switch (peek().kind) {
    case Tok::Ident: {
        const QString name = take().text;
        if (peek().kind == Tok::DotDot)
            Error(QStringLiteral("Subrange types are not supported"), at.line, at.col);
        result = namedType(name, at);
        break;
    }
    case Tok::LParen: {
        take();
        // Each enumeration value becomes a constant of the new type whose value is its position,
        // so in (Red, Green, Blue) Blue has the value 2 and hi is 2.
        Type* t = NewType(TK::Enum);
        do {
            const Token nt = peek();
            const QString n = ident();
            if (t->names.size() >= 65536)
                Error(QStringLiteral("Too many values"), nt.line, nt.col);
            Sym s;
            s.kind = Sym::Const;
            s.t = t;
            s.v.i = int64_t(t->names.size());
            t->names.push_back(n);
            define(n, std::move(s), nt);
        } while (accept(Tok::Comma));
        expect(Tok::RParen);
        t->hi = int64_t(t->names.size()) - 1;
        result = t;
        break;
    }
    case Tok::KRecord: {
        take();
        Type* t = NewType(TK::Record);
        while (peek().kind == Tok::Ident) {
            std::vector<std::pair<QString, Token>> names;
            do {
                const Token ft = peek();
                names.emplace_back(ident(), ft);
            } while (accept(Tok::Comma));
            expect(Tok::Colon);
            Type* ft = typeSpec();
            // Field types follow the same rule as variables: "array of T" in a record is a dynamic
            // array.
            if (ft->k == TK::OpenArray)
                ft->k = TK::DynArray;
            for (const auto& [n, tok] : names) {
                for (const Field& f : t->fields)
                    if (f.name.compare(n, Qt::CaseInsensitive) == 0)
                        Error(QStringLiteral("Duplicate identifier '%1'").arg(n), tok.line, tok.col);
                t->fields.push_back({n, ft});
            }
            // The semicolon after the last field is optional; without one, "end" must follow.
            if (!accept(Tok::Semi))
                break;
        }
        expect(Tok::KEnd);
        result = t;
        break;
    }
    case Tok::KArray: {
        take();
        if (accept(Tok::LBrack)) {
            // array[lo..hi] of T, array[TEnum] of T; several dimensions nest.
            std::vector<std::tuple<int64_t, int64_t, Type*>> dims;
            do {
                const Token it = peek();
                int64_t lo = 0, hi = 0;
                Type* indexType = nullptr;
                // An identifier not followed by ".." may name an index type, as in array[TColor].
                // Otherwise the index is read as a constant range, which may use named constants,
                // as in array[1..N].
                if (it.kind == Tok::Ident && peek(1).kind != Tok::DotDot) {
                    const Sym* s = lookup(it.text);
                    if (s && s->kind == Sym::TypeName) {
                        take();
                        indexType = s->t;
                        if (!indexType->ordinal() || indexType->hi - indexType->lo >= MaxArrayLength)
                            Error(QStringLiteral("Invalid array bounds"), it.line, it.col);
                        lo = indexType->lo;
                        hi = indexType->hi;
                    }
                }
                if (!indexType) {
                    ExprP a = simpleExpression();
                    expect(Tok::DotDot);
                    ExprP b = simpleExpression();
                    if (!a->t->ordinal() || !sameType(a->t, b->t) || !a->constant() || !b->constant())
                        Error(QStringLiteral("Invalid array bounds"), it.line, it.col);
                    lo = constValue(*a, it).i;
                    hi = constValue(*b, it).i;
                    indexType = a->t;
                    // Bounds are inclusive, and their difference must stay below MaxArrayLength.
                    // The unsigned subtraction gives the right difference even for bounds of
                    // opposite sign.
                    if (hi < lo || uint64_t(hi) - uint64_t(lo) >= uint64_t(MaxArrayLength))
                        Error(QStringLiteral("Invalid array bounds"), it.line, it.col);
                }
                dims.emplace_back(lo, hi, indexType);
            } while (accept(Tok::Comma));
            expect(Tok::RBrack);
            expect(Tok::KOf);
            Type* elem = typeSpec();
            if (elem->k == TK::OpenArray)
                elem->k = TK::DynArray;
            // The dimensions are wrapped from the last to the first, so array[1..2, 0..3] of T
            // becomes array[1..2] of array[0..3] of T, and a[i, j] indexes them in that order.
            for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
                Type* t = NewType(TK::Array);
                t->lo = std::get<0>(*it);
                t->hi = std::get<1>(*it);
                t->index = std::get<2>(*it);
                t->elem = elem;
                elem = t;
            }
            result = elem;
        } else {
            expect(Tok::KOf);
            Type* elem = typeSpec();
            if (elem->k == TK::OpenArray)
                elem->k = TK::DynArray;
            // An open array in a parameter list, a dynamic array elsewhere (the caller
            // decides).
            result = OpenArrayOf(elem);
        }
        break;
    }
    case Tok::KSet: {
        take();
        expect(Tok::KOf);
        const Token bt = peek();
        Type* base = typeSpec();
        if (!base->ordinal())
            Error(QStringLiteral("Ordinal type expected"), bt.line, bt.col);
        // A set holds ordinals 0 to 255, so its base type must lie in that range; Char is exempt
        // from this check.
        if (base->k != TK::Char && (base->lo < 0 || base->hi > 255))
            Error(QStringLiteral("Set base type out of range"), bt.line, bt.col);
        Type* t = NewType(TK::Set);
        t->elem = base;
        result = t;
        break;
    }
    case Tok::KUnsupported:
        Error(QStringLiteral("'%1' is not supported by this script engine").arg(peek().text), at.line, at.col);
    default:
        Error(QStringLiteral("Type expected"), at.line, at.col);
    }
    leave();
    return result;
}

Proc* Compiler::heading(bool isFunction, bool forDeclaration)
{
    const Token at = peek();
    const QString name = ident();
    // Only the globals are searched, since routines are declared only there.
    const Sym* existing = globals_.contains(name.toLower()) ? &globals_[name.toLower()] : nullptr;
    Proc* p = nullptr;
    bool forwarded = false;
    // When a body follows a forward heading, the proc declared earlier is reused. Its parameters
    // are parsed again only to check that their number and the routine's kind match.
    if (existing && existing->kind == Sym::Routine && !existing->proc->defined && !forDeclaration) {
        p = existing->proc;  // the body of a forward declaration
        forwarded = true;
    } else {
        p_.procs.push_back(std::make_unique<Proc>());
        p = p_.procs.back().get();
        p->name = name;
        p->isFunction = isFunction;
        p->line = at.line;
        p->col = at.col;
    }
    std::vector<Param> params = parameters();
    Type* result = nullptr;
    if (isFunction) {
        expect(Tok::Colon);
        result = typeSpec();
        if (result->k == TK::OpenArray)
            result->k = TK::DynArray;
    }
    if (forwarded) {
        if (params.size() != p->params.size() || isFunction != p->isFunction)
            Error(QStringLiteral("Declaration of '%1' differs from its forward declaration").arg(name), at.line, at.col);
        return p;
    }
    p->result = result;
    // A function's result takes local slot 0, before the parameters. "function F(a: Integer; var
    // b: Integer): Integer" gives locals [result, a] with a in slot 1, and b in ref slot 0.
    if (isFunction)
        p->locals.push_back(result);
    for (Param& prm : params) {
        if (prm.byRef) {
            if (prm.t->k == TK::OpenArray)
                prm.t->k = TK::DynArray;
            prm.slot = p->refCount++;
        } else {
            prm.slot = int(p->locals.size());
            p->locals.push_back(prm.t);
        }
    }
    p->params = std::move(params);
    // The duplicate check comes after the proc has been built, so DeclareRoutine can tell by the
    // symbol whether the failed proc ever became visible.
    if (existing)
        Error(QStringLiteral("Duplicate identifier '%1'").arg(name), at.line, at.col);
    Sym s;
    s.kind = Sym::Routine;
    s.proc = p;
    s.t = result;
    globals_.insert(name.toLower(), s);
    return p;
}

std::vector<Param> Compiler::parameters()
{
    std::vector<Param> params;
    if (accept(Tok::LParen)) {
        if (!accept(Tok::RParen)) {
            do {
                bool byRef = false;
                // var and out pass by reference; const and plain parameters pass by value.
                if (accept(Tok::KVar) || accept(Tok::KOut))
                    byRef = true;
                else
                    accept(Tok::KConst);
                std::vector<QString> names;
                do
                    names.push_back(ident());
                while (accept(Tok::Comma));
                expect(Tok::Colon);
                Type* t = typeSpec();
                // Names that share a declaration, as in "a, b: Integer", share one Type.
                for (const QString& n : names)
                    params.push_back({n, t, byRef, 0});
            } while (accept(Tok::Semi));
            expect(Tok::RParen);
        }
    }
    return params;
}

void Compiler::routine(bool)
{
    const bool isFunction = take().kind == Tok::KFunction;
    Proc* p = heading(isFunction, false);
    expect(Tok::Semi);
    // A forward heading leaves the routine undefined until its body comes; CompileProgram reports
    // it if the body never does.
    if (accept(Tok::KForward)) {
        expect(Tok::Semi);
        return;
    }
    if (p->defined)
        Error(QStringLiteral("Duplicate identifier '%1'").arg(p->name), p->line, p->col);
    p->defined = true;  // from here on calls inside its body are calls of itself
    // The local table lives only while this body is compiled. locals_ and proc_ are cleared at the
    // end, so later code at global level sees the globals only.
    QHash<QString, Sym> locals;
    locals_ = &locals;
    proc_ = p;
    if (p->isFunction) {
        Sym r;
        r.kind = Sym::Var;
        r.t = p->result;
        r.scope = 1;
        r.slot = 0;
        // "Result" names slot 0, the same slot that an assignment to the function's own name
        // writes.
        locals.insert(QStringLiteral("result"), r);
    }
    for (const Param& prm : p->params) {
        Sym s;
        s.kind = Sym::Var;
        s.t = prm.t;
        // Scope 2 marks a var parameter: designator reads it through the call's refs and not
        // through the local frame.
        s.scope = prm.byRef ? 2 : 1;
        s.slot = prm.slot;
        const Token at{Tok::Ident, p->line, p->col, prm.name};
        define(prm.name, std::move(s), at);
    }
    declarations(false);
    const Token& b = peek();
    if (b.kind != Tok::KBegin)
        Error(QStringLiteral("'BEGIN' expected"), b.line, b.col);
    p->body = compound();
    expect(Tok::Semi);
    locals_ = nullptr;
    proc_ = nullptr;
}

// ---- statements ----------------------------------------------------------------------------

std::vector<StmtP> Compiler::statementList(Tok end1, Tok end2)
{
    std::vector<StmtP> list;
    for (;;) {
        list.push_back(statement());
        // Semicolons separate statements, and an empty statement fills the place after a last
        // semicolon, so "begin a; end" is accepted.
        if (accept(Tok::Semi))
            continue;
        const Token& t = peek();
        // Tok::End, the end of the token list, doubles as "no second terminator". Only try passes
        // a second one, to stop at either except or finally.
        if (t.kind == end1 || (end2 != Tok::End && t.kind == end2))
            return list;
        Error(QStringLiteral("';' expected"), t.line, t.col);
    }
}

StmtP Compiler::compound()
{
    const Token at = expect(Tok::KBegin);
    // Entering here as well makes each nested begin count against the nesting limit.
    enter(at);
    auto s = std::make_unique<Sequence>();
    s->line = at.line;
    s->col = at.col;
    s->list = statementList(Tok::KEnd);
    expect(Tok::KEnd);
    leave();
    return s;
}

StmtP Compiler::statement()
{
    const Token at = peek();
    enter(at);
    StmtP result;
    switch (at.kind) {
    case Tok::KBegin:
        result = compound();
        break;
    case Tok::KIf: {
        take();
        auto s = std::make_unique<IfStmt>();
        s->cond = Convert(expression(), tBool);
        expect(Tok::KThen);
        s->then = statement();
        if (accept(Tok::KElse))
            s->otherwise = statement();
        result = std::move(s);
        break;
    }
    case Tok::KWhile: {
        take();
        auto s = std::make_unique<WhileStmt>();
        s->cond = Convert(expression(), tBool);
        expect(Tok::KDo);
        // loops_ tells whether break and continue are inside a loop; it counts the loop bodies
        // being parsed.
        ++loops_;
        s->body = statement();
        --loops_;
        result = std::move(s);
        break;
    }
    case Tok::KRepeat: {
        take();
        auto s = std::make_unique<RepeatStmt>();
        ++loops_;
        s->body.list = statementList(Tok::KUntil);
        --loops_;
        expect(Tok::KUntil);
        s->cond = Convert(expression(), tBool);
        result = std::move(s);
        break;
    }
    case Tok::KFor:
        result = forStatement();
        break;
    case Tok::KCase:
        result = caseStatement();
        break;
    case Tok::KBreak:
    case Tok::KContinue: {
        take();
        if (!loops_)
            Error(QStringLiteral("'%1' outside of a loop").arg(at.text), at.line, at.col);
        auto s = std::make_unique<JumpStmt>();
        s->kind = at.kind == Tok::KBreak ? Flow::Break : Flow::Continue;
        result = std::move(s);
        break;
    }
    case Tok::KExit: {
        take();
        auto s = std::make_unique<JumpStmt>();
        s->kind = Flow::Exit;
        result = std::move(s);
        break;
    }
    case Tok::Ident:
        result = assignmentOrCall();
        break;
    case Tok::KTry:
        result = tryStatement();
        break;
    case Tok::KRaise:
        result = raiseStatement();
        break;
    case Tok::KUnsupported:
        Error(QStringLiteral("'%1' is not supported by this script engine").arg(at.text), at.line, at.col);
    default:
        // Any other token is consumed by no case, which gives an empty statement before ";",
        // "end", "until" or "else".
        result = std::make_unique<EmptyStmt>();  // an empty statement before ; end until else
        break;
    }
    result->line = at.line;
    result->col = at.col;
    leave();
    return result;
}

StmtP Compiler::assignmentOrCall()
{
    const Token at = peek();
    // Assigning to the function's own name sets its result.
    if (proc_ && proc_->isFunction && at.text.compare(proc_->name, Qt::CaseInsensitive) == 0 &&
        peek(1).kind == Tok::Assign) {
        take();
        take();
        auto lhs = std::make_unique<LocalVar>();
        lhs->slot = 0;
        lhs->t = proc_->result;
        ExprP rhs = Convert(expression(), proc_->result);
        auto s = std::make_unique<AssignValue>();
        s->lhs = std::move(lhs);
        s->rhs = std::move(rhs);
        return s;
    }
    ExprP target = designator();
    if (peek().kind == Tok::Assign) {
        const Token op = take();
        // A property as target becomes a setter call with the object and the converted value.
        if (auto* m = dynamic_cast<MemberCall*>(target.get()); m && m->member->kind == Member::Property) {
            if (!m->member->setter)
                Error(QStringLiteral("Property '%1' is read-only").arg(m->member->name), m->line, m->col);
            auto s = std::make_unique<PropertyAssign>();
            s->value = Convert(expression(), m->member->t);
            s->setter = m->member->setter;
            s->self = std::move(m->self);
            return s;
        }
        // A string index as target becomes AssignStrIndex, which builds a new string. The string
        // itself must be a variable.
        if (auto* si = dynamic_cast<StrIndex*>(target.get())) {
            if (!si->base->lvalue())
                Error(QStringLiteral("Variable expected"), at.line, at.col);
            auto s = std::make_unique<AssignStrIndex>();
            s->rhs = Convert(expression(), tChar);
            s->base = std::move(si->base);
            s->index = std::move(si->index);
            return s;
        }
        if (!target->lvalue())
            Error(QStringLiteral("Variable expected"), at.line, at.col);
        ExprP rhs = Convert(expression(), target->t);
        Type* t = target->t;
        // Booleans, characters and enumerations are stored as integers like Integer, so all of
        // them use AssignInt with the target type for range wrapping.
        if (t->k == TK::Int || t->k == TK::Bool || t->k == TK::Char || t->k == TK::Enum) {
            auto s = std::make_unique<AssignInt>();
            s->t = t;
            s->lhs = std::move(target);
            s->rhs = std::move(rhs);
            return s;
        }
        if (t->k == TK::Float) {
            auto s = std::make_unique<AssignFloat>();
            s->lhs = std::move(target);
            s->rhs = std::move(rhs);
            return s;
        }
        if (t->k == TK::Str) {
            // The concatenations of `s + a + b` lean left: their leftmost operand is s.
            std::vector<StrConcat*> chain;
            // "s := s + a + b" parses as ((s + a) + b). The chain is [outer, inner],
            // chain.back()->a is s, and the reversed walk collects the tail as a, then b.
            for (auto* concat = dynamic_cast<StrConcat*>(rhs.get()); concat;
                 concat = dynamic_cast<StrConcat*>(concat->a.get()))
                chain.push_back(concat);
            if (!chain.empty() && sameVariable(chain.back()->a.get(), target.get())) {
                auto s = std::make_unique<AppendStr>();
                s->head = std::move(chain.back()->a);
                for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                    s->tail.push_back(std::move((*it)->b));
                s->lhs = std::move(target);
                return s;
            }
        }
        auto s = std::make_unique<AssignValue>();
        s->lhs = std::move(target);
        s->rhs = std::move(rhs);
        (void)op;
        return s;
    }
    const auto* member = dynamic_cast<MemberCall*>(target.get());
    // Only calls can stand alone as statements; a variable or a property read followed by anything
    // but ":=" is an error.
    if (!dynamic_cast<CallUser*>(target.get()) && !dynamic_cast<CallNative*>(target.get()) &&
        !dynamic_cast<StdCall*>(target.get()) && !(member && member->member->kind != Member::Property))
        Error(QStringLiteral("':=' expected"), peek().line, peek().col);
    auto s = std::make_unique<ExprStmt>();
    s->e = std::move(target);
    return s;
}

StmtP Compiler::tryStatement()
{
    take();
    std::vector<StmtP> body = statementList(Tok::KExcept, Tok::KFinally);
    if (accept(Tok::KFinally)) {
        auto s = std::make_unique<TryFinally>();
        s->body.list = std::move(body);
        s->cleanup.list = statementList(Tok::KEnd);
        expect(Tok::KEnd);
        return s;
    }
    expect(Tok::KExcept);
    auto s = std::make_unique<TryExcept>();
    s->body.list = std::move(body);
    ++handlers_;
    // "on" is not a keyword, so a handler list is recognised by this identifier at the start of
    // the except part.
    const auto isOn = [this] { return peek().kind == Tok::Ident && peek().text.compare(u"on", Qt::CaseInsensitive) == 0; };
    if (isOn()) {
        s->plain = false;
        while (isOn()) {
            take();
            // on [E:] TClass do statement; E lives for the statement.
            QString var;
            Token vt;
            // "on E: TClass do" names the object; with no colon after the next identifier, the
            // handler has no variable.
            if (peek(1).kind == Tok::Colon) {
                vt = peek();
                var = ident();
                take();
            }
            const Token ct = peek();
            Type* cls = classNamed(ident());
            if (!cls)
                Error(QStringLiteral("Class type required"), ct.line, ct.col);
            expect(Tok::KDo);
            TryExcept::Handler h;
            h.cls = cls;
            QHash<QString, Sym>& scope = locals_ ? *locals_ : globals_;
            std::optional<Sym> shadowed;
            // The variable gets a new slot of the handler's class, in the routine or among the
            // globals. It is visible only in the handler's statement, and any symbol of the same
            // name comes back after it.
            if (!var.isEmpty()) {
                Sym v;
                v.kind = Sym::Var;
                v.t = cls;
                if (locals_) {
                    v.scope = 1;
                    v.slot = int(proc_->locals.size());
                    proc_->locals.push_back(cls);
                    auto l = std::make_unique<LocalVar>();
                    l->slot = v.slot;
                    h.var = std::move(l);
                } else {
                    v.scope = 0;
                    v.slot = int(p_.globals.size());
                    p_.globals.push_back(cls);
                    auto g = std::make_unique<GlobalVar>();
                    g->slot = v.slot;
                    h.var = std::move(g);
                }
                h.var->t = cls;
                if (const auto it = scope.constFind(var.toLower()); it != scope.constEnd())
                    shadowed = it.value();
                scope.insert(var.toLower(), v);
            }
            h.stmt = statement();
            if (!var.isEmpty()) {
                if (shadowed)
                    scope.insert(var.toLower(), *shadowed);
                else
                    scope.remove(var.toLower());
            }
            s->handlers.push_back(std::move(h));
            if (!accept(Tok::Semi))
                break;
        }
        // An else part catches whatever no "on" handler matched; without one, unmatched errors go
        // on outward.
        if (accept(Tok::KElse)) {
            s->hasElse = true;
            s->otherwise.list = statementList(Tok::KEnd);
        }
    } else {
        s->otherwise.list = statementList(Tok::KEnd);
    }
    --handlers_;
    expect(Tok::KEnd);
    return s;
}

StmtP Compiler::raiseStatement()
{
    const Token at = take();
    auto s = std::make_unique<RaiseStmt>();
    const Tok next = peek().kind;
    // A bare "raise" is recognised by the token that follows it, and is allowed only inside an
    // except part, where handlers_ is nonzero.
    if (next == Tok::Semi || next == Tok::KEnd || next == Tok::KElse || next == Tok::KUntil || next == Tok::KExcept ||
        next == Tok::KFinally) {
        if (!handlers_)
            Error(QStringLiteral("'raise' without an exception outside of an exception handler"), at.line, at.col);
        return s;
    }
    const Token et = peek();
    s->object = expression();
    // Only objects of Exception or of a class derived from it may be raised.
    if (s->object->t->k != TK::Class || !s->object->t->derivesFrom(tException))
        Error(QStringLiteral("Exception object expected"), et.line, et.col);
    return s;
}

StmtP Compiler::forStatement()
{
    take();
    const Token vt = peek();
    const QString name = ident();
    const Sym* sym = lookup(name);
    if (!sym)
        Error(QStringLiteral("Unknown identifier '%1'").arg(name), vt.line, vt.col);
    // The loop variable must be a plain global or local of an ordinal type; var parameters (scope
    // 2) are refused.
    if (sym->kind != Sym::Var || sym->scope == 2 || !sym->t->ordinal())
        Error(QStringLiteral("Ordinal variable expected"), vt.line, vt.col);
    auto s = std::make_unique<ForStmt>();
    if (sym->scope == 0) {
        auto v = std::make_unique<GlobalVar>();
        v->slot = sym->slot;
        v->t = sym->t;
        s->var = std::move(v);
    } else {
        auto v = std::make_unique<LocalVar>();
        v->slot = sym->slot;
        v->t = sym->t;
        s->var = std::move(v);
    }
    s->t = sym->t;
    expect(Tok::Assign);
    // For integer variables the bounds are kept in Int64, so they are compared unwrapped. ForStmt
    // brings each value into the variable's range when it stores it.
    s->from = Convert(expression(), sym->t->k == TK::Int ? tInt64 : sym->t);
    if (accept(Tok::KDownto))
        s->down = true;
    else
        expect(Tok::KTo);
    s->to = Convert(expression(), sym->t->k == TK::Int ? tInt64 : sym->t);
    expect(Tok::KDo);
    ++loops_;
    s->body = statement();
    --loops_;
    return s;
}

StmtP Compiler::caseStatement()
{
    take();
    auto s = std::make_unique<CaseStmt>();
    s->selector = expression();
    Type* st = s->selector->t;
    // A string selector compares labels as strings; any other selector must be ordinal.
    if (st->k == TK::Str)
        s->strings = true;
    else if (!st->ordinal())
        Error(QStringLiteral("Ordinal or string expression expected"), s->selector.get());
    expect(Tok::KOf);
    while (peek().kind != Tok::KElse && peek().kind != Tok::KEnd) {
        CaseStmt::Branch b;
        do {
            const Token lt = peek();
            ExprP lo = Convert(expression(), st);
            // Every label must be constant. Labels are converted to the selector's type first, so
            // "case c of 'a':" with a Char selector compares character codes.
            Value lov = constValue(*lo, lt);
            Value hiv = lov;
            if (accept(Tok::DotDot)) {
                if (s->strings)
                    Error(QStringLiteral("Ordinal expression expected"), lt.line, lt.col);
                ExprP hi = Convert(expression(), st);
                hiv = constValue(*hi, lt);
            }
            b.ranges.emplace_back(std::move(lov), std::move(hiv));
        } while (accept(Tok::Comma));
        expect(Tok::Colon);
        b.body = statement();
        s->branches.push_back(std::move(b));
        // The semicolon before else or end is optional.
        if (!accept(Tok::Semi))
            break;
    }
    if (accept(Tok::KElse)) {
        auto e = std::make_unique<Sequence>();
        e->list = statementList(Tok::KEnd);
        s->otherwise = std::move(e);
    }
    expect(Tok::KEnd);
    return s;
}

// ---- expressions ---------------------------------------------------------------------------

ExprP Compiler::expression()
{
    enter(peek());
    ExprP a = simpleExpression();
    const Token op = peek();
    // Only one comparison is taken, so "a = b = c" stops after "a = b" and the leftover token is
    // then an error.
    if (isCompare(op.kind) || op.kind == Tok::KIn) {
        take();
        ExprP b = simpleExpression();
        a = binary(op.kind, std::move(a), std::move(b), op);
    }
    leave();
    return a;
}

ExprP Compiler::simpleExpression()
{
    ExprP a = term();
    // Additive operators are applied in a loop, left to right, so a+b+c builds ((a+b)+c) without
    // recursion. binary bounds the height of the result.
    for (;;) {
        const Token op = peek();
        if (op.kind != Tok::Plus && op.kind != Tok::Minus && op.kind != Tok::KOr && op.kind != Tok::KXor)
            return a;
        take();
        ExprP b = term();
        a = binary(op.kind, std::move(a), std::move(b), op);
    }
}

ExprP Compiler::term()
{
    ExprP a = factor();
    for (;;) {
        const Token op = peek();
        if (op.kind != Tok::Star && op.kind != Tok::Slash && op.kind != Tok::KDiv && op.kind != Tok::KMod &&
            op.kind != Tok::KAnd && op.kind != Tok::KShl && op.kind != Tok::KShr)
            return a;
        take();
        ExprP b = factor();
        a = binary(op.kind, std::move(a), std::move(b), op);
    }
}

ExprP Compiler::literal(const Token& t)
{
    auto c = std::make_unique<ConstExpr>();
    c->line = t.line;
    c->col = t.col;
    switch (t.kind) {
    case Tok::IntLit:
        c->t = tInt64;
        c->v.i = t.ival;
        break;
    case Tok::FloatLit:
        c->t = tFloat;
        c->v.f = t.fval;
        break;
    default:
        c->t = tStr;
        // An empty string literal has no heap object, like any empty string.
        if (!t.text.isEmpty())
            c->v.h = Rc<Heap>(new StrObj(&p_.constants, t.text));
        break;
    }
    return c;
}

ExprP Compiler::factor()
{
    const Token t = peek();
    enter(t);
    ExprP result;
    switch (t.kind) {
    case Tok::IntLit:
    case Tok::FloatLit:
    case Tok::StrLit:
        take();
        result = literal(t);
        break;
    case Tok::LParen:
        take();
        result = expression();
        expect(Tok::RParen);
        result = selectors(std::move(result));
        break;
    case Tok::KNil: {
        take();
        auto n = std::make_unique<ConstExpr>();
        n->t = tNil;
        result = std::move(n);
        break;
    }
    case Tok::KNot: {
        take();
        ExprP a = factor();
        // not on a Boolean is logical, and not on an integer works on its bits; any other operand
        // is a type mismatch.
        if (a->t->k == TK::Bool) {
            auto n = std::make_unique<NotBool>();
            n->t = tBool;
            n->a = std::move(a);
            result = std::move(n);
        } else if (a->t->k == TK::Int) {
            auto n = std::make_unique<NotInt>();
            n->t = a->t;
            n->a = std::move(a);
            result = std::move(n);
        } else {
            Error(QStringLiteral("Type mismatch"), t.line, t.col);
        }
        break;
    }
    case Tok::Minus:
    case Tok::Plus: {
        take();
        ExprP a = factor();
        if (a->t->k != TK::Int && a->t->k != TK::Float)
            Error(QStringLiteral("Type mismatch"), t.line, t.col);
        // Unary plus returns its operand unchanged. Integer negation has the type Int64, so -x of
        // a Byte is not wrapped back into Byte.
        if (t.kind == Tok::Plus) {
            result = std::move(a);
        } else if (a->t->k == TK::Int) {
            auto n = std::make_unique<NegInt>();
            n->t = tInt64;
            n->a = std::move(a);
            result = std::move(n);
        } else {
            auto n = std::make_unique<NegFloat>();
            n->t = tFloat;
            n->a = std::move(a);
            result = std::move(n);
        }
        break;
    }
    case Tok::LBrack:
        result = bracket();
        break;
    case Tok::Ident:
        result = designator();
        break;
    case Tok::KUnsupported:
        Error(QStringLiteral("'%1' is not supported by this script engine").arg(t.text), t.line, t.col);
    case Tok::Caret:
    case Tok::At:
        Error(QStringLiteral("Pointers are not supported by this script engine"), t.line, t.col);
    default:
        Error(QStringLiteral("Expression expected"), t.line, t.col);
    }
    result->line = t.line;
    result->col = t.col;
    // Unary nodes are one level above their operand. The other nodes got their height when they
    // were built.
    if (auto* u = dynamic_cast<NegInt*>(result.get()))
        u->height = u->a->height + 1;
    else if (auto* f = dynamic_cast<NegFloat*>(result.get()))
        f->height = f->a->height + 1;
    else if (auto* n = dynamic_cast<NotBool*>(result.get()))
        n->height = n->a->height + 1;
    else if (auto* m = dynamic_cast<NotInt*>(result.get()))
        m->height = m->a->height + 1;
    if (result->height > MaxHeight)
        Error(QStringLiteral("Expression too complex"), t.line, t.col);
    // Constant sub-expressions are folded so that they cost nothing at run time.
    if (const auto* u = dynamic_cast<NegInt*>(result.get()); u && u->a->constant())
        result = fold(std::move(result), t);
    else if (const auto* f = dynamic_cast<NegFloat*>(result.get()); f && f->a->constant())
        result = fold(std::move(result), t);
    else if (const auto* n = dynamic_cast<NotBool*>(result.get()); n && n->a->constant())
        result = fold(std::move(result), t);
    else if (const auto* m = dynamic_cast<NotInt*>(result.get()); m && m->a->constant())
        result = fold(std::move(result), t);
    leave();
    return result;
}

ExprP Compiler::bracket()
{
    const Token at = expect(Tok::LBrack);
    auto set = std::make_unique<SetLit>();
    set->line = at.line;
    set->col = at.col;
    // plain holds pairs: each item's first expression, followed by its upper bound or null. [1,
    // 3..5] gives {1, null, 3, 5}.
    std::vector<ExprP> plain;
    bool ranges = false;
    Type* elem = nullptr;
    if (!accept(Tok::RBrack)) {
        do {
            ExprP a = expression();
            ExprP b;
            if (accept(Tok::DotDot)) {
                b = expression();
                ranges = true;
            }
            if (!elem)
                elem = a->t;
            plain.push_back(std::move(a));
            if (b)
                plain.push_back(std::move(b));
            else
                plain.push_back(nullptr);
        } while (accept(Tok::Comma));
        expect(Tok::RBrack);
    }
    // [] has its own EmptySet type, which Convert accepts as any set and as an empty open array.
    if (!elem) {
        set->t = tEmptySet;
        return set;
    }
    bool ordinals = true, texts = true;
    for (size_t i = 0; i < plain.size(); i += 2) {
        const Type* t = plain[i]->t;
        ordinals = ordinals && t->ordinal() && t->k == elem->k;
        texts = texts && (t->k == TK::Str || t->k == TK::Char);
    }
    // ['a', 'b'..'z'] is a set of characters (and still an open array of strings when a
    // parameter wants one).
    if (texts) {
        bool chars = true;
        for (size_t i = 0; i < plain.size(); ++i)
            if (plain[i] && !Assignable(tChar, *plain[i]))
                chars = false;
        if (chars) {
            for (ExprP& e : plain)
                if (e)
                    e = Convert(std::move(e), tChar);
            elem = tChar;
            ordinals = true;
        }
    }
    // Ordinal elements of one kind make a set; anything else is the argument of an open
    // array (typed when the parameter is known, mixed for Format).
    if (!ordinals) {
        if (ranges)
            Error(QStringLiteral("Ordinal type expected"), at.line, at.col);
        auto arr = std::make_unique<ArrayLit>();
        arr->line = at.line;
        arr->col = at.col;
        for (size_t i = 0; i < plain.size(); i += 2)
            arr->items.push_back(texts ? Convert(std::move(plain[i]), tStr) : std::move(plain[i]));
        arr->t = OpenArrayOf(texts ? tStr : elem);
        arr->height = HeightOf(arr->items);
        return arr;
    }
    // Integer set items are held in Int64. Constant items must lie in 0..255 unless the set is of
    // Char, so [1, 300] is refused here.
    Type* base = elem->k == TK::Int ? tInt64 : elem;
    for (size_t i = 0; i < plain.size(); i += 2) {
        SetLit::Item item;
        item.from = Convert(std::move(plain[i]), base);
        if (plain[i + 1])
            item.to = Convert(std::move(plain[i + 1]), base);
        for (Expr* e : {item.from.get(), item.to.get()})
            if (e && e->constant() && base->k != TK::Char) {
                const int64_t v = static_cast<ConstExpr*>(e)->v.i;
                if (v < 0 || v > 255)
                    Error(QStringLiteral("Set element out of range"), e);
            }
        set->items.push_back(std::move(item));
    }
    Type* st = NewType(TK::Set);
    st->elem = base;
    set->t = st;
    for (const SetLit::Item& item : set->items)
        set->height = std::max({set->height, item.from->height + 1, item.to ? item.to->height + 1 : 0});
    return set;
}

std::vector<ExprP> Compiler::argumentList()
{
    std::vector<ExprP> args;
    // A call without parentheses has no arguments.
    if (accept(Tok::LParen)) {
        if (!accept(Tok::RParen)) {
            do
                args.push_back(expression());
            while (accept(Tok::Comma));
            expect(Tok::RParen);
        }
    }
    return args;
}

ExprP Compiler::callRoutine(Proc* p, const Token& at)
{
    const bool parens = peek().kind == Tok::LParen;
    std::vector<ExprP> args = argumentList();
    // A routine of the program may share its name with a standard routine (the action
    // "delete" and Delete(s, i, n)): the number of arguments tells them apart.
    if (args.size() != p->params.size() && IsStandard(at.text.toLower()))
        return StandardCall(at.text.toLower(), at, std::move(args), parens);
    if (args.size() != p->params.size())
        Error(QStringLiteral("Invalid number of parameters"), at.line, at.col);
    for (size_t i = 0; i < args.size(); ++i) {
        const Param& prm = p->params[i];
        // A var argument must be a variable of the parameter's type, since the routine writes
        // through its address.
        if (prm.byRef) {
            if (!args[i]->lvalue())
                Error(QStringLiteral("Variable expected"), args[i].get());
            if (!sameType(args[i]->t, prm.t) &&
                !(args[i]->t->k == TK::Int && prm.t->k == TK::Int && args[i]->t->lo == prm.t->lo && args[i]->t->hi == prm.t->hi))
                Error(QStringLiteral("Type mismatch"), args[i].get());
        } else {
            args[i] = Convert(std::move(args[i]), prm.t);
        }
    }
    const int height = HeightOf(args);
    // Routines added by the program run through CallNative; routines written in the script run
    // through CallUser, which builds a new frame.
    if (p->native) {
        auto c = std::make_unique<CallNative>();
        c->height = height;
        c->proc = p;
        c->args = std::move(args);
        c->t = p->isFunction ? p->result : tVoid;
        return c;
    }
    auto c = std::make_unique<CallUser>();
    c->height = height;
    c->proc = p;
    c->args = std::move(args);
    c->t = p->isFunction ? p->result : tVoid;
    return c;
}

ExprP Compiler::designator()
{
    const Token at = peek();
    const QString name = ident();
    const QString lname = name.toLower();
    const Sym* sym = lookup(name);
    ExprP e;
    if (!sym) {
        // High and Low of a type: High(Integer), Low(TEnum).
        if ((lname == u"high" || lname == u"low") && peek().kind == Tok::LParen && peek(1).kind == Tok::Ident &&
            peek(2).kind == Tok::RParen) {
            const Sym* named = lookup(peek(1).text);
            if (named && named->kind == Sym::TypeName && (named->t->ordinal() || named->t->k == TK::Array)) {
                take();
                take();
                take();
                Type* t = named->t;
                auto c = std::make_unique<ConstExpr>();
                c->v.i = lname == u"high" ? t->hi : t->lo;
                // An array indexed by an enumeration gives a bound of that enumeration; integer
                // types and integer-indexed arrays give Int64.
                c->t = t->k == TK::Array ? (t->index && t->index->k != TK::Int ? t->index : tInt64)
                                         : (t->k == TK::Int ? tInt64 : t);
                c->line = at.line;
                c->col = at.col;
                return selectors(std::move(c));
            }
        }
        if (lname == u"assigned" && peek().kind == Tok::LParen) {
            // Assigned(object): not nil.
            take();
            auto cmp = std::make_unique<ObjectCmp>();
            cmp->a = expression();
            expect(Tok::RParen);
            if (cmp->a->t->k != TK::Class && cmp->a->t->k != TK::Nil)
                Error(QStringLiteral("Type mismatch"), at.line, at.col);
            auto nil = std::make_unique<ConstExpr>();
            nil->t = tNil;
            cmp->b = std::move(nil);
            cmp->equal = false;
            cmp->t = tBool;
            cmp->height = cmp->a->height + 1;
            cmp->line = at.line;
            cmp->col = at.col;
            return cmp;
        }
        // Standard routines are looked up after the script's symbols, so a script name hides a
        // standard routine of the same name.
        if (IsStandard(lname)) {
            const bool parens = peek().kind == Tok::LParen;
            return selectors(StandardCall(lname, at, argumentList(), parens));
        }
        Error(QStringLiteral("Unknown identifier '%1'").arg(name), at.line, at.col);
    }
    switch (sym->kind) {
    case Sym::Const: {
        auto c = std::make_unique<ConstExpr>();
        c->t = sym->t;
        c->v = sym->v;
        e = std::move(c);
        break;
    }
    case Sym::Var:
        if (sym->scope == 0) {
            auto v = std::make_unique<GlobalVar>();
            v->slot = sym->slot;
            e = std::move(v);
        } else if (sym->scope == 1) {
            auto v = std::make_unique<LocalVar>();
            v->slot = sym->slot;
            e = std::move(v);
        } else {
            auto v = std::make_unique<RefVar>();
            v->slot = sym->slot;
            e = std::move(v);
        }
        e->t = sym->t;
        break;
    case Sym::Routine:
        e = callRoutine(sym->proc, at);
        break;
    case Sym::TypeName: {
        // A class name must be followed by a constructor call; memberCall refuses any other member
        // without an object.
        if (sym->t->k == TK::Class) {
            // TClass.Create(...): a new object.
            expect(Tok::Dot);
            return selectors(memberCall(nullptr, sym->t, at));
        }
        // A cast: Integer(x), TEnum(2), Char(65), string(c).
        Type* to = sym->t;
        expect(Tok::LParen);
        ExprP a = expression();
        expect(Tok::RParen);
        // Ordinal casts only relabel the value, bringing integers into the target's range, so
        // Char(65) is the character with code 65 and Byte(300) is brought into Byte's range. A
        // cast of a constant is folded.
        if (to->ordinal() && a->t->ordinal()) {
            // The value stays (an integer is kept in the range of an integer type); only
            // its type changes.
            const bool constant = a->constant();
            auto w = std::make_unique<WrapIntExpr>();
            w->t = to;
            w->a = std::move(a);
            e = constant ? fold(std::move(w), at) : std::move(w);
        } else if (to->k == TK::Float && (a->t->k == TK::Int || a->t->k == TK::Float)) {
            e = Convert(std::move(a), to);
        } else if (to->k == TK::Str && (a->t->k == TK::Str || a->t->k == TK::Char)) {
            e = Convert(std::move(a), to);
        } else if (sameType(to, a->t)) {
            e = std::move(a);
        } else {
            Error(QStringLiteral("Invalid type cast"), at.line, at.col);
        }
        break;
    }
    case Sym::Std:
        break;
    }
    e->line = at.line;
    e->col = at.col;
    return selectors(std::move(e));
}

ExprP Compiler::selectors(ExprP e)
{
    // Postfix selectors chain in any order, as in a[i].x or obj.Items[2], until a token that is
    // not "[" or ".".
    for (;;) {
        const Token at = peek();
        if (at.kind == Tok::LBrack) {
            take();
            do {
                ExprP index = expression();
                // A string index gives a Char and starts at 1. The index is kept in Int64.
                if (e->t->k == TK::Str) {
                    auto s = std::make_unique<StrIndex>();
                    s->t = tChar;
                    s->index = Convert(std::move(index), tInt64);
                    s->base = std::move(e);
                    e = std::move(s);
                } else if (e->t->array()) {
                    auto s = std::make_unique<Index>();
                    const Type* at2 = e->t;
                    // An array indexed by an enumeration takes indices of that enumeration; other
                    // arrays take Int64. lo is subtracted at run time, and dynamic arrays start at
                    // 0.
                    Type* indexType = at2->k == TK::Array && at2->index && at2->index->k != TK::Int ? at2->index : tInt64;
                    s->index = Convert(std::move(index), indexType);
                    s->lo = at2->k == TK::Array ? at2->lo : 0;
                    s->t = at2->elem;
                    s->base = std::move(e);
                    e = std::move(s);
                } else {
                    Error(QStringLiteral("Array type required"), at.line, at.col);
                }
                e->line = at.line;
                e->col = at.col;
                if (auto* ix = dynamic_cast<Index*>(e.get()))
                    ix->height = std::max(ix->base->height, ix->index->height) + 1;
                else if (auto* sx = dynamic_cast<StrIndex*>(e.get()))
                    sx->height = std::max(sx->base->height, sx->index->height) + 1;
                if (e->height > MaxHeight)
                    Error(QStringLiteral("Expression too complex"), at.line, at.col);
            } while (accept(Tok::Comma));
            expect(Tok::RBrack);
        } else if (at.kind == Tok::Dot && peek(1).kind == Tok::Ident && e->t->k == TK::Class) {
            take();
            Type* cls = e->t;
            e = memberCall(std::move(e), cls, at);
        } else if (at.kind == Tok::Dot && peek(1).kind == Tok::Ident) {
            take();
            const Token ft = peek();
            const QString name = ident();
            if (e->t->k != TK::Record)
                Error(QStringLiteral("Record type required"), ft.line, ft.col);
            int index = -1;
            for (size_t i = 0; i < e->t->fields.size(); ++i)
                if (e->t->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                    index = int(i);
            if (index < 0)
                Error(QStringLiteral("Unknown field '%1'").arg(name), ft.line, ft.col);
            auto f = std::make_unique<FieldOf>();
            f->t = e->t->fields[size_t(index)].type;
            f->field = index;
            f->base = std::move(e);
            f->line = ft.line;
            f->col = ft.col;
            f->height = f->base->height + 1;
            if (f->height > MaxHeight)
                Error(QStringLiteral("Expression too complex"), ft.line, ft.col);
            e = std::move(f);
        } else {
            return e;
        }
    }
}

ExprP Compiler::binary(Tok op, ExprP a, ExprP b, const Token& at)
{
    const bool constants = a->constant() && b->constant();
    // The operator node and any conversion node above each operand are counted, hence the 2
    // levels.
    const int height = std::max(a->height, b->height) + 2;
    if (height > MaxHeight)
        Error(QStringLiteral("Expression too complex"), at.line, at.col);
    Type* ta = a->t;
    Type* tb = b->t;
    // Objects and nil compare only by identity, and only with = and <>.
    if ((ta->k == TK::Class || ta->k == TK::Nil) && (tb->k == TK::Class || tb->k == TK::Nil)) {
        if (op != Tok::Eq && op != Tok::Ne)
            Error(QStringLiteral("Type mismatch"), at.line, at.col);
        auto cmp = std::make_unique<ObjectCmp>();
        cmp->a = std::move(a);
        cmp->b = std::move(b);
        cmp->equal = op == Tok::Eq;
        cmp->t = tBool;
        cmp->height = height;
        cmp->line = at.line;
        cmp->col = at.col;
        return cmp;
    }
    const auto mismatch = [&]() { Error(QStringLiteral("Type mismatch"), at.line, at.col); };
    if (ta->k == TK::Void || tb->k == TK::Void)
        mismatch();
    ExprP r;
    if (op == Tok::KIn) {
        // A one-character string constant on the left of "in" is taken as a Char, so 'a' in
        // ['a'..'z'] works.
        if (ta->k == TK::Str && Assignable(tChar, *a)) {
            a = Convert(std::move(a), tChar);
            ta = a->t;
        }
        if (!ta->ordinal() || (tb->k != TK::Set && tb->k != TK::EmptySet))
            mismatch();
        auto n = std::make_unique<InSet>();
        n->t = tBool;
        n->a = std::move(a);
        n->b = std::move(b);
        r = std::move(n);
    } else if ((ta->k == TK::Set || ta->k == TK::EmptySet) && (tb->k == TK::Set || tb->k == TK::EmptySet)) {
        // Both sets must have elements of the same kind; an empty set combines with any set.
        if (ta->k == TK::Set && tb->k == TK::Set && ta->elem->k != tb->elem->k)
            mismatch();
        Type* st = ta->k == TK::Set ? ta : tb;
        switch (op) {
        case Tok::Plus: r = make2<SetBin, Op::Add>(std::move(a), std::move(b), st); break;
        case Tok::Minus: r = make2<SetBin, Op::Sub>(std::move(a), std::move(b), st); break;
        case Tok::Star: r = make2<SetBin, Op::Mul>(std::move(a), std::move(b), st); break;
        case Tok::Eq: r = make2<SetBin, Op::Eq>(std::move(a), std::move(b), tBool); break;
        case Tok::Ne: r = make2<SetBin, Op::Ne>(std::move(a), std::move(b), tBool); break;
        case Tok::Le: r = make2<SetBin, Op::Le>(std::move(a), std::move(b), tBool); break;
        case Tok::Ge: r = make2<SetBin, Op::Ge>(std::move(a), std::move(b), tBool); break;
        default: mismatch();
        }
    } else if ((ta->k == TK::Str || ta->k == TK::Char) && (tb->k == TK::Str || tb->k == TK::Char) &&
               !(ta->k == TK::Char && tb->k == TK::Char && op != Tok::Plus)) {
        a = Convert(std::move(a), tStr);
        b = Convert(std::move(b), tStr);
        if (op == Tok::Plus) {
            auto n = std::make_unique<StrConcat>();
            n->t = tStr;
            n->a = std::move(a);
            n->b = std::move(b);
            r = std::move(n);
        } else if (isCompare(op)) {
            r = makeCmp<StrCmp>(op, std::move(a), std::move(b), tBool);
        } else {
            mismatch();
        }
    } else if (ta->k == TK::Bool && tb->k == TK::Bool) {
        switch (op) {
        case Tok::KAnd: {
            // and and or on Booleans use dedicated nodes, AndThen and OrElse, instead of the
            // bitwise integer ones used for integers.
            auto n = std::make_unique<AndThen>();
            n->t = tBool;
            n->a = std::move(a);
            n->b = std::move(b);
            r = std::move(n);
            break;
        }
        case Tok::KOr: {
            auto n = std::make_unique<OrElse>();
            n->t = tBool;
            n->a = std::move(a);
            n->b = std::move(b);
            r = std::move(n);
            break;
        }
        // Boolean xor is inequality: True xor False is 1 and True xor True is 0.
        case Tok::KXor: case Tok::Ne: r = make2<IntBin, Op::Ne>(std::move(a), std::move(b), tBool); break;
        default:
            if (!isCompare(op))
                mismatch();
            r = makeCmp<IntBin>(op, std::move(a), std::move(b), tBool);
        }
    } else if ((ta->k == TK::Int || ta->k == TK::Float) && (tb->k == TK::Int || tb->k == TK::Float)) {
        // / always divides as float, so 7 / 2 gives 3.5, while 7 div 2 stays integer. Mixing an
        // integer with a float makes both floats.
        const bool floats = ta->k == TK::Float || tb->k == TK::Float || op == Tok::Slash;
        if (floats) {
            a = Convert(std::move(a), tFloat);
            b = Convert(std::move(b), tFloat);
            switch (op) {
            case Tok::Plus: r = make2<FloatBin, Op::Add>(std::move(a), std::move(b), tFloat); break;
            case Tok::Minus: r = make2<FloatBin, Op::Sub>(std::move(a), std::move(b), tFloat); break;
            case Tok::Star: r = make2<FloatBin, Op::Mul>(std::move(a), std::move(b), tFloat); break;
            case Tok::Slash: r = make2<FloatBin, Op::FDiv>(std::move(a), std::move(b), tFloat); break;
            default:
                if (!isCompare(op))
                    mismatch();
                r = makeCmp<FloatCmp>(op, std::move(a), std::move(b), tBool);
            }
        } else {
            switch (op) {
            // Integer results are Int64, whatever the operand types. Narrowing happens only on
            // assignment or conversion.
            case Tok::Plus: r = make2<IntBin, Op::Add>(std::move(a), std::move(b), tInt64); break;
            case Tok::Minus: r = make2<IntBin, Op::Sub>(std::move(a), std::move(b), tInt64); break;
            case Tok::Star: r = make2<IntBin, Op::Mul>(std::move(a), std::move(b), tInt64); break;
            case Tok::KDiv: r = make2<IntBin, Op::Div>(std::move(a), std::move(b), tInt64); break;
            case Tok::KMod: r = make2<IntBin, Op::Mod>(std::move(a), std::move(b), tInt64); break;
            case Tok::KAnd: r = make2<IntBin, Op::And>(std::move(a), std::move(b), tInt64); break;
            case Tok::KOr: r = make2<IntBin, Op::Or>(std::move(a), std::move(b), tInt64); break;
            case Tok::KXor: r = make2<IntBin, Op::Xor>(std::move(a), std::move(b), tInt64); break;
            case Tok::KShl: r = make2<IntBin, Op::Shl>(std::move(a), std::move(b), tInt64); break;
            case Tok::KShr: r = make2<IntBin, Op::Shr>(std::move(a), std::move(b), tInt64); break;
            default:
                if (!isCompare(op))
                    mismatch();
                r = makeCmp<IntBin>(op, std::move(a), std::move(b), tBool);
            }
        }
    } else if (ta->ordinal() && sameType(ta, tb) && isCompare(op)) {
        r = makeCmp<IntBin>(op, std::move(a), std::move(b), tBool);
    } else {
        mismatch();
    }
    r->line = at.line;
    r->col = at.col;
    r->height = height;
    // An operator on two constants is folded, so "2 * 3 + 1" is stored as the constant 7.
    return constants ? fold(std::move(r), at) : std::move(r);
}

// ---- conversions ---------------------------------------------------------------------------

bool Compiler::Assignable(const Type* to, const Expr& e) const
{
    // Answers without building nodes whether Convert would accept e. bracket and "in" use it to
    // choose between a set of Char and strings.
    const Type* from = e.t;
    if (sameType(to, from))
        return true;
    switch (to->k) {
    case TK::Int: return from->k == TK::Int;
    case TK::Float: return from->k == TK::Int || from->k == TK::Float;
    case TK::Str: return from->k == TK::Char;
    // A string becomes a Char only as a constant of exactly one character.
    case TK::Char: return from->k == TK::Str && e.constant() && Str(static_cast<const ConstExpr&>(e).v).size() == 1;
    case TK::Set: return from->k == TK::EmptySet || (from->k == TK::Set && from->elem->k == to->elem->k);
    case TK::Class: return from->k == TK::Nil || (from->k == TK::Class && from->derivesFrom(to));
    case TK::OpenArray:
    case TK::DynArray:
        return (from->array() && sameType(to->elem, from->elem)) || (from->k == TK::EmptySet) ||
               (dynamic_cast<const SetLit*>(&e) != nullptr);
    default: return false;
    }
}

ExprP Compiler::Convert(ExprP e, Type* to)
{
    Type* from = e->t;
    const int line = e->line, col = e->col, height = e->height;
    const auto mismatch = [&]() -> ExprP { Error(QStringLiteral("Type mismatch"), line, col); };
    if (to->k == TK::Void || from->k == TK::Void)
        return mismatch();
    ExprP r;
    switch (to->k) {
    case TK::Int:
        if (from->k != TK::Int)
            return mismatch();
        // Narrowing is needed only when the source range does not fit in the target. An Int64
        // value assigned to a Byte is wrapped, while a Byte assigned to an Integer passes
        // unchanged.
        if (to->narrow() && !(from->lo >= to->lo && from->hi <= to->hi)) {
            if (e->constant()) {
                auto c = std::make_unique<ConstExpr>();
                // A constant is brought into range now, so no wrapping node is left for run time.
                c->v.i = ts::pascal::WrapInt(to, static_cast<ConstExpr&>(*e).v.i);
                r = std::move(c);
            } else {
                auto w = std::make_unique<WrapIntExpr>();
                w->a = std::move(e);
                r = std::move(w);
            }
            r->t = to;
            break;
        }
        return e;
    case TK::Float:
        if (from->k == TK::Float)
            return e;
        if (from->k != TK::Int)
            return mismatch();
        // An integer constant becomes a float constant at once, so 2 in "x := 2" is stored as 2.0.
        if (e->constant()) {
            auto c = std::make_unique<ConstExpr>();
            c->v.f = double(static_cast<ConstExpr&>(*e).v.i);
            r = std::move(c);
        } else {
            auto n = std::make_unique<IntToFloat>();
            n->a = std::move(e);
            r = std::move(n);
        }
        r->t = to;
        break;
    case TK::Str:
        if (from->k == TK::Str)
            return e;
        if (from->k != TK::Char)
            return mismatch();
        {
            auto n = std::make_unique<CharToStr>();
            n->a = std::move(e);
            n->t = to;
            r = std::move(n);
        }
        break;
    case TK::Char:
        if (from->k == TK::Char)
            return e;
        if (from->k == TK::Str && e->constant() && Str(static_cast<ConstExpr&>(*e).v).size() == 1) {
            auto c = std::make_unique<ConstExpr>();
            c->v.i = Str(static_cast<ConstExpr&>(*e).v)[0].unicode();
            c->t = to;
            r = std::move(c);
            break;
        }
        return mismatch();
    case TK::Set:
        // Sets of enumerations must share the same enumeration; other sets need only the same
        // element kind. The type is replaced in place, with no node added.
        if (from->k == TK::EmptySet || (from->k == TK::Set && from->elem->k == to->elem->k &&
                                        (from->elem->k != TK::Enum || from->elem == to->elem))) {
            e->t = to;
            return e;
        }
        return mismatch();
    case TK::OpenArray:
    case TK::DynArray:
        if (from->array() && (sameType(to->elem, from->elem) ||
                              (to->elem->k == TK::Int && from->elem->k == TK::Int))) {
            // A static array may be passed to an open array parameter, but not stored as a dynamic
            // array.
            if (to->k == TK::DynArray && from->k == TK::Array)
                return mismatch();
            return e;
        }
        if (from->k == TK::EmptySet) {
            auto n = std::make_unique<ArrayLit>();
            n->t = to;
            r = std::move(n);
            break;
        }
        // [1, 2, 3] handed to an open array becomes an array of its items. A range such as [1..3]
        // cannot be listed item by item and is refused.
        if (auto* set = dynamic_cast<SetLit*>(e.get())) {
            // [1, 2, 3] handed to an open array of integers (or of enumerations).
            auto n = std::make_unique<ArrayLit>();
            for (SetLit::Item& it : set->items) {
                if (it.to)
                    return mismatch();
                n->items.push_back(Convert(std::move(it.from), to->elem));
            }
            n->t = to;
            r = std::move(n);
            break;
        }
        if (auto* arr = dynamic_cast<ArrayLit*>(e.get())) {
            for (ExprP& item : arr->items)
                item = Convert(std::move(item), to->elem);
            e->t = to;
            return e;
        }
        return mismatch();
    case TK::Class:
        // An object of the class or of a class derived from it, or nil.
        if (from->k == TK::Nil || (from->k == TK::Class && from->derivesFrom(to)))
            return e;
        return mismatch();
    default:
        if (sameType(to, from))
            return e;
        return mismatch();
    }
    r->line = line;
    r->col = col;
    // A conversion node adds one level above its operand.
    r->height = std::max(r->height, height + 1);
    return r;
}

int Compiler::HeightOf(const std::vector<ExprP>& items)
{
    // Null entries, the missing upper bounds of set items, are skipped.
    int h = 0;
    for (const ExprP& e : items)
        if (e)
            h = std::max(h, e->height);
    if (h + 1 > MaxHeight)
        Error(QStringLiteral("Expression too complex"), items.front()->line, items.front()->col);
    // The result is one above the highest item, matching the node that holds the list; an empty
    // list gives 1.
    return h + 1;
}

}  // namespace ts::pascal
