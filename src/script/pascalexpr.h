/*
 * Holds the typed expression nodes that the interpreter evaluates: type conversions, integer,
 * float, string and set operators, short-circuit logic, indexing into arrays, records and strings,
 * and calls. Each node owns its operand subtrees as ExprP and overrides eval. Nodes with a scalar
 * result also override evalInt or evalFloat, so a parent can read a number without building a
 * Value. Comparisons yield 0 or 1 as integers. Run-time errors go through Fail, passing the node
 * itself. Index and FieldOf chain through ref, so an assignment can reach a slot deep inside
 * nested aggregates, with each level's aggregate obtained through UniqueAgg.
 */
#pragma once
// Expression and statement nodes of the interpreter (see pascalnodes.h for the leaves).

#include "script/pascalnodes.h"

#include <cmath>

namespace ts::pascal {

// ---- conversions ---------------------------------------------------------------------------

struct IntToFloat : Expr {
    ExprP a;
    // evalFloat is overridden too, so a float parent gets the double directly instead of unpacking
    // a Value.
    Value eval(Ctx& c) override { return Value::Float(double(a->evalInt(c))); }
    double evalFloat(Ctx& c) override { return double(a->evalInt(c)); }
};

struct CharToStr : Expr {
    ExprP a;
    // The conversion to char16_t keeps only the low 16 bits of the code, so 65 gives "A" and 65601
    // (65536 + 65) also gives "A".
    Value eval(Ctx& c) override { return MakeStr(c, QString(QChar(char16_t(a->evalInt(c))))); }
};

// An integer kept in the range of a narrower type.
struct WrapIntExpr : Expr {
    ExprP a;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    // The narrowing is done by WrapInt, using this node's own type t as the target range.
    int64_t evalInt(Ctx& c) override { return ts::pascal::WrapInt(t, a->evalInt(c)); }
};

// ---- arithmetic ----------------------------------------------------------------------------

enum class Op : uint8_t { Add, Sub, Mul, Div, Mod, And, Or, Xor, Shl, Shr, FDiv, Eq, Ne, Lt, Gt, Le, Ge };

template <Op O>
struct IntBin : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    int64_t evalInt(Ctx& c) override
    {
        const int64_t x = a->evalInt(c);
        const int64_t y = b->evalInt(c);
        // Add, Sub and Mul are computed in uint64_t, so overflow wraps modulo 2^64 instead of
        // being undefined. For example, 9223372036854775807 + 1 gives -9223372036854775808.
        if constexpr (O == Op::Add) return int64_t(uint64_t(x) + uint64_t(y));
        if constexpr (O == Op::Sub) return int64_t(uint64_t(x) - uint64_t(y));
        if constexpr (O == Op::Mul) return int64_t(uint64_t(x) * uint64_t(y));
        if constexpr (O == Op::And) return x & y;
        if constexpr (O == Op::Or) return x | y;
        if constexpr (O == Op::Xor) return x ^ y;
        // Shift counts outside 0..63 give 0 instead of undefined behaviour, so 1 shl 64 = 0. Shr
        // shifts the unsigned value, making it a logical shift: -1 shr 1 = 9223372036854775807.
        if constexpr (O == Op::Shl) return (y < 0 || y > 63) ? 0 : int64_t(uint64_t(x) << y);
        if constexpr (O == Op::Shr) return (y < 0 || y > 63) ? 0 : int64_t(uint64_t(x) >> y);
        if constexpr (O == Op::Div || O == Op::Mod) {
            if (y == 0)
                Fail(this, QStringLiteral("Division by zero"));
            // A divisor of -1 is taken apart because INT64_MIN / -1 overflows in C++. Negation
            // through uint64_t wraps, so INT64_MIN div -1 gives INT64_MIN, and any x mod -1 is 0.
            if (y == -1)
                return O == Op::Div ? int64_t(0 - uint64_t(x)) : 0;
            // C++ truncates toward zero and the remainder takes the dividend's sign, so -7 div 2 =
            // -3 and -7 mod 2 = -1.
            return O == Op::Div ? x / y : x % y;
        }
        if constexpr (O == Op::Eq) return x == y;
        if constexpr (O == Op::Ne) return x != y;
        if constexpr (O == Op::Lt) return x < y;
        if constexpr (O == Op::Gt) return x > y;
        if constexpr (O == Op::Le) return x <= y;
        if constexpr (O == Op::Ge) return x >= y;
        // Reached only by an Op that none of the branches above handles.
        return 0;
    }
};

template <Op O>
struct FloatBin : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override { return Value::Float(evalFloat(c)); }
    double evalFloat(Ctx& c) override
    {
        const double x = a->evalFloat(c);
        const double y = b->evalFloat(c);
        if constexpr (O == Op::Add) return x + y;
        if constexpr (O == Op::Sub) return x - y;
        if constexpr (O == Op::Mul) return x * y;
        if constexpr (O == Op::FDiv) {
            // Only a divisor equal to zero fails, and -0.0 compares equal to zero, so it fails
            // too. An overflowing quotient such as 1e308 / 1e-308 still returns infinity.
            if (y == 0)
                Fail(this, QStringLiteral("Division by zero"));
            return x / y;
        }
        return 0;
    }
};

template <Op O>
struct FloatCmp : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    int64_t evalInt(Ctx& c) override
    {
        const double x = a->evalFloat(c);
        const double y = b->evalFloat(c);
        if constexpr (O == Op::Eq) return x == y;
        if constexpr (O == Op::Ne) return x != y;
        if constexpr (O == Op::Lt) return x < y;
        if constexpr (O == Op::Gt) return x > y;
        if constexpr (O == Op::Le) return x <= y;
        // Every Op other than the five tested above is treated as Ge. When either side is NaN,
        // only Ne yields 1.
        return x >= y;
    }
};

template <Op O>
struct StrCmp : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    int64_t evalInt(Ctx& c) override
    {
        // QString::compare with Qt::CaseSensitive orders by UTF-16 code unit values, not by
        // locale, so 'B' < 'a'.
        const int r = QString::compare(Str(a->eval(c)), Str(b->eval(c)), Qt::CaseSensitive);
        if constexpr (O == Op::Eq) return r == 0;
        if constexpr (O == Op::Ne) return r != 0;
        if constexpr (O == Op::Lt) return r < 0;
        if constexpr (O == Op::Gt) return r > 0;
        if constexpr (O == Op::Le) return r <= 0;
        return r >= 0;
    }
};

struct StrConcat : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override
    {
        const Value x = a->eval(c);
        const Value y = b->eval(c);
        // When either side has no heap handle, the other side is returned as is, without building
        // a new string.
        if (!y.h)
            return x;
        if (!x.h)
            return y;
        const QString& s = static_cast<StrObj*>(x.h.get())->s;
        const QString& t = static_cast<StrObj*>(y.h.get())->s;
        // The combined length is checked before concatenating, so no string longer than
        // MaxStringLength is ever built.
        if (s.size() + t.size() > MaxStringLength)
            Fail(this, QStringLiteral("String too long"));
        return MakeStr(c, s + t);
    }
};

struct AndThen : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    // C++ && and || short-circuit, so b is evaluated only when a does not already decide the
    // result. Any nonzero operand is normalized to 1.
    int64_t evalInt(Ctx& c) override { return a->evalInt(c) && b->evalInt(c); }
};

struct OrElse : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    int64_t evalInt(Ctx& c) override { return a->evalInt(c) || b->evalInt(c); }
};

struct NotBool : Expr {
    ExprP a;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    // NotBool is the logical not, giving 0 or 1. NotInt below is the bitwise complement, so not 5
    // = -6.
    int64_t evalInt(Ctx& c) override { return !a->evalInt(c); }
};

struct NotInt : Expr {
    ExprP a;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    int64_t evalInt(Ctx& c) override { return ~a->evalInt(c); }
};

struct NegInt : Expr {
    ExprP a;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    // Negating through uint64_t makes -INT64_MIN wrap to INT64_MIN instead of overflowing.
    int64_t evalInt(Ctx& c) override { return int64_t(0 - uint64_t(a->evalInt(c))); }
};

struct NegFloat : Expr {
    ExprP a;
    Value eval(Ctx& c) override { return Value::Float(evalFloat(c)); }
    double evalFloat(Ctx& c) override { return -a->evalFloat(c); }
};

// ---- sets ----------------------------------------------------------------------------------

inline std::bitset<256> Bits(const Value& v)
{
    // A value with no handle reads as the set with no members.
    return v.h ? static_cast<SetObj*>(v.h.get())->bits : std::bitset<256>();
}

inline Value MakeSet(Ctx& c, const std::bitset<256>& bits)
{
    // The empty set is always returned as a handle-less Value, so it has a single representation,
    // the one Bits treats as all clear.
    if (bits.none())
        return Value();
    auto* s = new SetObj(&c.budget);
    s->bits = bits;
    Value v;
    v.h = Rc<Heap>(s);
    return v;
}

struct SetLit : Expr {
    struct Item {
        ExprP from, to;  // `to` only for ranges
    };
    std::vector<Item> items;
    Value eval(Ctx& c) override
    {
        std::bitset<256> bits;
        for (Item& it : items) {
            const int64_t a = it.from->evalInt(c);
            const int64_t b = it.to ? it.to->evalInt(c) : a;
            // Each bound is clamped to 0..255, and members outside that range are dropped
            // silently. For example, [-2..3] sets bits 0 to 3. A reversed range such as [5..3]
            // adds nothing.
            for (int64_t v = std::max<int64_t>(a, 0); v <= std::min<int64_t>(b, 255); ++v)
                bits.set(size_t(v));
        }
        return MakeSet(c, bits);
    }
};

template <Op O>
struct SetBin : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override
    {
        const auto x = Bits(a->eval(c));
        const auto y = Bits(b->eval(c));
        if constexpr (O == Op::Add) return MakeSet(c, x | y);
        // Sub is set difference (x & ~y). Le below tests that x has no member outside y, and Ge
        // the reverse.
        if constexpr (O == Op::Sub) return MakeSet(c, x & ~y);
        if constexpr (O == Op::Mul) return MakeSet(c, x & y);
        if constexpr (O == Op::Eq) return Value::Int(x == y);
        if constexpr (O == Op::Ne) return Value::Int(x != y);
        if constexpr (O == Op::Le) return Value::Int((x & ~y).none());
        if constexpr (O == Op::Ge) return Value::Int((y & ~x).none());
        return Value();
    }
    // The comparison results are read through eval's Value. For a set result this returns the .i
    // of the Value that MakeSet built.
    int64_t evalInt(Ctx& c) override { return eval(c).i; }
};

struct InSet : Expr {
    ExprP a, b;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    int64_t evalInt(Ctx& c) override
    {
        const int64_t v = a->evalInt(c);
        const Value s = b->eval(c);
        // Values outside 0..255 are never members, so 300 in s is always false.
        return v >= 0 && v < 256 && Bits(s).test(size_t(v));
    }
};

// ---- arrays, records, strings --------------------------------------------------------------

// An array value built from a list: the argument of an open array parameter.
struct ArrayLit : Expr {
    std::vector<ExprP> items;
    Value eval(Ctx& c) override
    {
        // An empty list gives a handle-less Value, with no aggregate allocated.
        if (items.empty())
            return Value();
        auto* a = new AggObj(&c.budget, items.size());
        Value v;
        v.h = Rc<Heap>(a);
        // v takes ownership of the object before the items are evaluated, so the object is
        // released if an item's evaluation leaves by an exception.
        for (size_t i = 0; i < items.size(); ++i)
            a->items[i] = items[i]->eval(c);
        return v;
    }
};

struct Index : Expr {
    ExprP base, index;
    int64_t lo = 0;
    // The index is offset by lo in uint64_t, so an index below lo wraps to a huge k and fails the
    // same size test. For example, with lo = 1 and 3 items, i = 0 gives k = 2^64-1 and fails,
    // while i = 3 gives k = 2. A base with no items fails for every index.
    size_t position(Ctx& c, const Value& b)
    {
        const int64_t i = index->evalInt(c);
        const auto* items = Items(b);
        const uint64_t k = uint64_t(i) - uint64_t(lo);
        if (!items || k >= items->size())
            Fail(this, QStringLiteral("Out of range (index %1)").arg(i));
        return size_t(k);
    }
    Value eval(Ctx& c) override
    {
        // An lvalue base is read through ref, which avoids copying the base value first. keep lets
        // ref hold a reference to what the returned pointer points into while the element is read.
        if (base->lvalue()) {
            Rc<Heap> keep;
            const Value* b = base->ref(c, keep);
            const size_t k = position(c, *b);
            return (*Items(*b))[k];
        }
        const Value b = base->eval(c);
        const size_t k = position(c, b);
        return (*Items(b))[k];
    }
    int64_t evalInt(Ctx& c) override
    {
        if (base->lvalue()) {
            Rc<Heap> keep;
            const Value* b = base->ref(c, keep);
            const size_t k = position(c, *b);
            return (*Items(*b))[k].i;
        }
        const Value b = base->eval(c);
        const size_t k = position(c, b);
        return (*Items(b))[k].i;
    }
    bool lvalue() const override { return base->lvalue(); }
    Value* ref(Ctx& c, Rc<Heap>& keep) override
    {
        // The index is range-checked before UniqueAgg is called. keep is then set to the
        // aggregate's handle, so the returned slot stays valid after this call returns.
        Value* b = base->ref(c, keep);
        const size_t k = position(c, *b);
        AggObj* a = UniqueAgg(c, *b);
        keep = b->h;
        return &a->items[k];
    }
};

struct FieldOf : Expr {
    ExprP base;
    // Zero-based position of the field among the record's items.
    int field = 0;
    Value eval(Ctx& c) override
    {
        if (base->lvalue()) {
            Rc<Heap> keep;
            return (*Items(*base->ref(c, keep)))[size_t(field)];
        }
        return (*Items(base->eval(c)))[size_t(field)];
    }
    bool lvalue() const override { return base->lvalue(); }
    Value* ref(Ctx& c, Rc<Heap>& keep) override
    {
        Value* b = base->ref(c, keep);
        AggObj* a = UniqueAgg(c, *b);
        keep = b->h;
        return &a->items[size_t(field)];
    }
};

struct StrIndex : Expr {
    ExprP base, index;
    Value eval(Ctx& c) override { return Value::Int(evalInt(c)); }
    int64_t evalInt(Ctx& c) override
    {
        const Value b = base->eval(c);
        const int64_t i = index->evalInt(c);
        const QString s = Str(b);
        // String indexes are 1-based and return a UTF-16 code unit, so for 'abc', index 2 gives
        // 98, and indexes 0 or 4 fail.
        if (i < 1 || i > s.size())
            Fail(this, QStringLiteral("Out of string range (index %1)").arg(i));
        return s[qsizetype(i - 1)].unicode();
    }
};

// ---- calls ---------------------------------------------------------------------------------

struct CallUser : Expr {
    Proc* proc = nullptr;
    std::vector<ExprP> args;
    Value eval(Ctx& c) override;
};

struct CallNative : Expr {
    Proc* proc = nullptr;
    std::vector<ExprP> args;
    Value eval(Ctx& c) override;
};

// A standard routine: evaluates its arguments itself.
struct StdCall : Expr {
    std::vector<ExprP> args;
    // fn receives the node itself, so each standard routine decides when and whether to evaluate
    // its args.
    std::function<Value(Ctx&, StdCall&)> fn;
    Value eval(Ctx& c) override { return fn(c, *this); }
};

}  // namespace ts::pascal
