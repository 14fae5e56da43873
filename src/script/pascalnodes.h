#pragma once
// The tree nodes the compiler builds: expressions evaluate, statements run. Each node
// knows its static types, so integer work goes through evalInt without making Values.

#include "script/pascal.h"
#include "script/pascalruntime.h"

#include <functional>

namespace ts::pascal {

struct Proc;

// ---- leaves --------------------------------------------------------------------------------

struct ConstExpr : Expr {
    Value v;
    Value eval(Ctx&) override { return v; }
    int64_t evalInt(Ctx&) override { return v.i; }
    double evalFloat(Ctx&) override { return v.f; }
    bool constant() const override { return true; }
};

struct GlobalVar : Expr {
    int slot = 0;
    Value eval(Ctx& c) override { return c.globals[size_t(slot)]; }
    int64_t evalInt(Ctx& c) override { return c.globals[size_t(slot)].i; }
    double evalFloat(Ctx& c) override { return c.globals[size_t(slot)].f; }
    bool lvalue() const override { return true; }
    Value* ref(Ctx& c, Rc<Heap>&) override { return &c.globals[size_t(slot)]; }
};

struct LocalVar : Expr {
    int slot = 0;
    Value eval(Ctx& c) override { return c.frame[slot]; }
    int64_t evalInt(Ctx& c) override { return c.frame[slot].i; }
    double evalFloat(Ctx& c) override { return c.frame[slot].f; }
    bool lvalue() const override { return true; }
    Value* ref(Ctx& c, Rc<Heap>&) override { return &c.frame[slot]; }
};

// A var parameter: the variable of the caller.
struct RefVar : Expr {
    int slot = 0;
    Value eval(Ctx& c) override { return *c.refs[slot].p; }
    int64_t evalInt(Ctx& c) override { return c.refs[slot].p->i; }
    double evalFloat(Ctx& c) override { return c.refs[slot].p->f; }
    bool lvalue() const override { return true; }
    Value* ref(Ctx& c, Rc<Heap>& keep) override
    {
        keep = c.refs[slot].keep;
        return c.refs[slot].p;
    }
};

// ---- routines ------------------------------------------------------------------------------

struct Param {
    QString name;
    Type* t = nullptr;
    bool byRef = false;  // var and out parameters
    int slot = 0;        // locals slot, or refs slot for byRef
};

struct Proc {
    QString name;
    bool isFunction = false;
    Type* result = nullptr;
    std::vector<Param> params;
    int line = 0, col = 0;
    // Locals: slot 0 is Result in a function; then the value parameters, then the
    // variables. The types say which slots start as arrays or records.
    std::vector<Type*> locals;
    int refCount = 0;
    StmtP body;
    bool defined = false;
    Native native;  // a routine of the program
    std::vector<Type*> paramTypes;
};

// ---- helpers -------------------------------------------------------------------------------

// Gives the element storage of an aggregate value a single owner before it is written.
inline AggObj* UniqueAgg(Ctx& c, Value& v)
{
    auto* a = static_cast<AggObj*>(v.h.get());
    if (a->refs > 1) {
        auto* copy = new AggObj(&c.budget, a->items.size());
        copy->items = a->items;
        v.h = Rc<Heap>(copy);
        return copy;
    }
    return a;
}

[[noreturn]] inline void Fail(const Node* at, const QString& text)
{
    throw RunError{text, at ? at->line : 0, at ? at->col : 0, false, {}};
}

}  // namespace ts::pascal
