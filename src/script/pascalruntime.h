#pragma once
// The values, types and tree nodes of the Pascal interpreter, shared by the compiler
// (pascalcompiler.cpp) and the standard routines (pascalroutines.cpp). Nothing here is
// meant for users of the interpreter: they see pascal.h.
//
// Values. A `Value` holds an ordinal (integers, booleans, characters, enumerations) in
// `i`, a float in `f`, and everything with a size (strings, arrays, records, sets) in a
// reference-counted heap object `h`. Heap objects are copied on write, so assigning an
// array or a record copies its contents as Pascal wants while costing nothing until one of
// the copies changes. An empty string and an empty dynamic array are a null `h`.
//
// Memory. Every heap object charges its size to the run's `Budget` when it is made and
// gives it back when it dies; going over the budget is a run-time error, so no script can
// take more memory than the budget allows.
//
// Threads. One run uses its context on one thread; only `Ctx::stop` may be set from
// another thread (or a signal handler).

#include "script/pascal.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ts::pascal {

// ---- errors --------------------------------------------------------------------------------

struct RunError;


// ---- memory --------------------------------------------------------------------------------

struct Budget {
    size_t used = 0;
    size_t limit = size_t(256) << 20;
    // Making a large object is work: every 4 KiB counts as one step of the run.
    uint64_t* work = nullptr;
    void charge(size_t bytes);
    void release(size_t bytes) { used -= bytes; }
};

struct Heap {
    explicit Heap(Budget* b, size_t cost) : budget(b), cost(cost) { b->charge(cost); }
    virtual ~Heap() { budget->release(cost); }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    int refs = 0;
    Budget* budget;
    size_t cost;
};

// An intrusive, single-threaded reference to a heap object.
template <typename T>
class Rc {
public:
    Rc() = default;
    explicit Rc(T* p) : p_(p) { if (p_) ++p_->refs; }
    Rc(const Rc& o) : p_(o.p_) { if (p_) ++p_->refs; }
    Rc(Rc&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <typename U>
    Rc(const Rc<U>& o) : p_(o.get()) { if (p_) ++p_->refs; }
    ~Rc() { drop(); }
    Rc& operator=(const Rc& o)
    {
        if (o.p_)
            ++o.p_->refs;
        drop();
        p_ = o.p_;
        return *this;
    }
    Rc& operator=(Rc&& o) noexcept
    {
        if (this != &o) {
            drop();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void drop()
    {
        if (p_ && --p_->refs == 0)
            delete p_;
        p_ = nullptr;
    }
    T* p_ = nullptr;
};

struct Value {
    int64_t i = 0;
    double f = 0;
    Rc<Heap> h;

    static Value Int(int64_t v) { Value r; r.i = v; return r; }
    static Value Float(double v) { Value r; r.f = v; return r; }
};

// A run-time error. Line 0: at the statement being run. A fatal error (a stop, the step
// limit, the stack, the memory budget) passes every handler of the script.
struct RunError {
    QString text;
    int line = 0;
    int col = 0;
    bool fatal = false;
    // The exception object a raise threw (else the handler that catches it makes one).
    Value object;
};

inline void Budget::charge(size_t bytes)
{
    if (bytes > limit - used)
        throw RunError{QStringLiteral("Out of memory"), 0, 0, true, {}};
    used += bytes;
    if (work)
        *work += bytes >> 12;
}

struct StrObj : Heap {
    StrObj(Budget* b, QString text) : Heap(b, sizeof(StrObj) + size_t(text.size()) * 2), s(std::move(text)) {}
    QString s;
};

// Arrays (static and dynamic) and records: their elements or fields in order.
struct AggObj : Heap {
    AggObj(Budget* b, size_t n) : Heap(b, sizeof(AggObj) + n * sizeof(Value)), items(n) {}
    std::vector<Value> items;
};

// An object of a class the program declares.
struct ObjHeap : Heap {
    ObjHeap(Budget* b, std::shared_ptr<Object> o, const Type* t)
        : Heap(b, sizeof(ObjHeap) + (o ? o->Size() : 0)), obj(std::move(o)), type(t) {}
    std::shared_ptr<Object> obj;
    const Type* type;  // its class
};

struct SetObj : Heap {
    explicit SetObj(Budget* b) : Heap(b, sizeof(SetObj)) {}
    std::bitset<256> bits;
};

// ---- types ---------------------------------------------------------------------------------

enum class TK : uint8_t { Int, Float, Bool, Char, Str, Enum, Record, Array, DynArray, OpenArray, Set, EmptySet, Void,
                          Class, Nil };

struct Type;
struct Proc;
struct Field {
    QString name;  // as declared
    Type* type;
};

// A method or property of a class.
struct Member {
    enum Kind { Method, Constructor, Property } kind = Method;
    QString name;
    Proc* proc = nullptr;    // the method, or the property's getter
    Proc* setter = nullptr;  // properties: none when read-only
    Type* t = nullptr;       // properties: the value's type
};

struct Type {
    TK k = TK::Void;
    QString name;
    // Int: its range (Int64 spans all); Enum: 0..count-1; Array: its index bounds; Set: the
    // range of its base type.
    int64_t lo = 0, hi = 0;
    Type* elem = nullptr;  // arrays: the element type; sets: the base type
    Type* index = nullptr; // static arrays: the index type (for High/Low and enumerations)
    std::vector<Field> fields;
    std::vector<QString> names;  // enumerations: the names of the values
    Type* parent = nullptr;      // classes: the class derived from
    std::vector<Member> members; // classes: their own methods and properties

    // Classes: the member of that name, in this class or the classes it derives from.
    const Member* member(const QString& name) const
    {
        for (const Type* t = this; t; t = t->parent)
            for (const Member& m : t->members)
                if (m.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &m;
        return nullptr;
    }
    // Classes: true when this class is `base` or derives from it.
    bool derivesFrom(const Type* base) const
    {
        for (const Type* t = this; t; t = t->parent)
            if (t == base)
                return true;
        return false;
    }

    bool ordinal() const { return k == TK::Int || k == TK::Bool || k == TK::Char || k == TK::Enum; }
    bool array() const { return k == TK::Array || k == TK::DynArray || k == TK::OpenArray; }
    // Integers narrower than 64 bits are kept in their range when stored.
    bool narrow() const { return k == TK::Int && !(lo == INT64_MIN && hi == INT64_MAX); }
};

// The value of `v` wrapped into the range of the integer type `t` (two's complement).
inline int64_t WrapInt(const Type* t, int64_t v)
{
    if (!t->narrow())
        return v;
    const uint64_t span = uint64_t(t->hi) - uint64_t(t->lo) + 1;  // a power of two
    return int64_t(uint64_t(t->lo) + ((uint64_t(v) - uint64_t(t->lo)) & (span - 1)));
}

// ---- run-time context ----------------------------------------------------------------------

struct Ref {
    Value* p = nullptr;
    Rc<Heap> keep;  // the object holding *p, kept alive while the reference lives
};

struct Node;
class Host;

struct Ctx {
    Budget budget;
    std::vector<Value> globals;
    Value* frame = nullptr;  // the locals of the running routine
    Ref* refs = nullptr;     // its var parameters
    uint64_t steps = 0;
    uint64_t maxSteps = 0;   // 0: no limit
    std::atomic<bool>* stop = nullptr;
    // The step at which tick() looks further: the step limit or the next poll.
    uint64_t checkAt = UINT64_MAX;
    uint64_t pollEvery = 0;  // 0: never
    uint64_t nextPoll = UINT64_MAX;
    const std::function<void()>* poll = nullptr;
    const char* stackBase = nullptr;
    size_t maxStack = size_t(2) << 20;
    int line = 0, col = 0;   // the statement being run
    QStringList* params = nullptr;
    Host* host = nullptr;
    // The exceptions whose handlers are running, the innermost last (for "raise;").
    std::vector<Value> handling;
    // The class Exception, of the objects a run-time error raises.
    const Type* exceptionClass = nullptr;

    // Past checkAt or asked to stop: polls when due, then ends the run on a stop request
    // or past the step limit.
    void check();
};

// ---- nodes ---------------------------------------------------------------------------------

struct Node {
    int line = 0, col = 0;
    virtual ~Node() = default;
};

struct Expr : Node {
    Type* t = nullptr;
    int height = 1;  // of the tree below: evaluation recurses this deep
    virtual Value eval(Ctx& c) = 0;
    virtual int64_t evalInt(Ctx& c) { return eval(c).i; }
    virtual double evalFloat(Ctx& c) { return eval(c).f; }
    // Variables, elements and fields: where the value lives, for writing.
    virtual bool lvalue() const { return false; }
    virtual Value* ref(Ctx&, Rc<Heap>&) { return nullptr; }
    // A constant expression knows its value at compile time.
    virtual bool constant() const { return false; }
};
using ExprP = std::unique_ptr<Expr>;

enum class Flow : uint8_t { Normal, Break, Continue, Exit };

struct Stmt : Node {
    virtual Flow exec(Ctx& c) = 0;
    // Every statement counts a step and looks at the stop flag before it runs.
    void tick(Ctx& c)
    {
        c.line = line;
        c.col = col;
        if (++c.steps >= c.checkAt || (c.stop && c.stop->load(std::memory_order_relaxed)))
            c.check();
    }
};
using StmtP = std::unique_ptr<Stmt>;

// ---- helpers for the standard routines -----------------------------------------------------

inline QString Str(const Value& v)
{
    return v.h ? static_cast<StrObj*>(v.h.get())->s : QString();
}
Value MakeStr(Ctx& c, QString s);
// A fresh array or record of `t` with every element at its default.
Value DefaultValue(Ctx& c, const Type* t);
// The elements of an array value (empty for an empty dynamic array).
inline std::vector<Value>* Items(const Value& v)
{
    return v.h ? &static_cast<AggObj*>(v.h.get())->items : nullptr;
}

// The longest string a script may build, in characters.
inline constexpr qsizetype MaxStringLength = qsizetype(16) << 20;
// The most elements one array may have.
inline constexpr int64_t MaxArrayLength = int64_t(16) << 20;

}  // namespace ts::pascal
