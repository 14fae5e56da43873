// The standard routines of the script dialect. Each one checks and converts its own
// arguments at compile time and runs as a StdCall node:
//   strings   Length SetLength Copy Pos Delete Insert UpperCase LowerCase Trim TrimLeft
//             TrimRight QuotedStr StringOfChar SameText Format
//   numbers   IntToStr StrToInt StrToIntDef IntToHex FloatToStr StrToFloat Abs Sqr Sqrt
//             Round Trunc Odd
//   ordinals  Ord Chr Succ Pred Inc Dec High Low
//   dates     Now Date FormatDateTime
//   files     FileExists DirectoryExists (reading only)
//   the run   ParamCount ParamStr

#include "script/pascalcompiler.h"

#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "base/text.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <cmath>

namespace ts::pascal {
namespace {

using Fn = std::function<Value(Ctx&, StdCall&)>;

// Renders a float the way FloatToStr shows it. NaN and the infinities get fixed words. Every other
// value uses the C locale, so the decimal separator is always '.', and the shortest digits that
// read back to the same double, so 0.1 gives "0.1" and not "0.10000000000000001".
QString floatText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest);
}

// Range check before a float is cast to int64_t. The bounds are ±2^63: 2^63 itself is rejected,
// and -2^63 is accepted because it fits exactly. NaN and the infinities fail as well. Without the
// check the cast would be undefined behaviour. The result is truncated toward zero.
int64_t checkedInt(const Node* at, double v)
{
    if (!std::isfinite(v) || v >= 9.2233720368547758e18 || v < -9.2233720368547758e18)
        Fail(at, QStringLiteral("Invalid floating point operation"));
    return int64_t(v);
}

// Builds a string Value but first raises a run error once the text passes MaxStringLength.
// Routines whose output can grow past their input use it.
Value makeStrChecked(Ctx& c, const Node* at, QString s)
{
    if (s.size() > MaxStringLength)
        Fail(at, QStringLiteral("String too long"));
    return MakeStr(c, std::move(s));
}

// The parser behind StrToInt and StrToIntDef. Surrounding blanks are trimmed. "$FF" reads as hex
// 255 and "-$10" as -16; anything else is decimal. An empty result means toLongLong rejected the
// text, for example for letters, an empty string or an out-of-range number.
std::optional<int64_t> parseInt(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    int64_t v = 0;
    // Only these two hex prefixes are checked. The digits after the prefix are parsed base 16, and
    // the sign is applied afterwards for "-$".
    if (t.startsWith(u'$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(u"-$"))
        v = -t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    return ok ? std::optional(v) : std::nullopt;
}

// One item of Format: "%[-][width][.precision]type".
QString formatText(const Node* at, const QString& fmt, const std::vector<std::pair<const Type*, Value>>& args)
{
    // Walks the format once and copies plain characters as they are. `next` indexes the argument
    // consumed by the following % item, so each item takes exactly one argument, in order.
    QString out;
    size_t next = 0;
    const auto bad = [&]() { Fail(at, QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt)); };
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != u'%') {
            out += fmt[i];
            continue;
        }
        // A lone '%' at the very end is an error. "%%" gives a literal percent and uses no
        // argument.
        if (++i >= fmt.size())
            bad();
        if (fmt[i] == u'%') {
            out += u'%';
            continue;
        }
        bool left = false;
        if (fmt[i] == u'-') {
            left = true;
            ++i;
        }
        int width = 0, precision = -1;
        // Width digits stop being read once width reaches 1000, which bounds the padding. Any
        // digit left over is then read as the type letter and rejected. Example: "%-5d" with 42
        // sets left=true and width=5, giving "42   ".
        while (i < fmt.size() && fmt[i].isDigit() && width < 1000)
            width = width * 10 + fmt[i++].digitValue();
        if (i < fmt.size() && fmt[i] == u'.') {
            precision = 0;
            ++i;
            // A '.' with no digits after it gives precision 0. Precision digits are capped in the
            // same way at 100.
            while (i < fmt.size() && fmt[i].isDigit() && precision < 100)
                precision = precision * 10 + fmt[i++].digitValue();
        }
        // The item needs both a type letter and an argument left. Extra arguments beyond the items
        // are ignored.
        if (i >= fmt.size() || next >= args.size())
            bad();
        const QChar kind = fmt[i].toLower();
        const auto& [t, v] = args[next++];
        QString item;
        // 'd' and 'u' both print the signed decimal. For integers the precision is a minimum digit
        // count: "%.3d" with 7 gives "007".
        if (kind == u'd' || kind == u'u') {
            if (t->k != TK::Int)
                bad();
            item = QString::number(v.i);
            if (precision > item.size())
                item = item.rightJustified(precision, u'0');
        } else if (kind == u'x') {
            if (t->k != TK::Int)
                bad();
            // Hex is printed as the 64-bit two's complement pattern in upper case, so -1 gives
            // sixteen F's.
            item = QString::number(uint64_t(v.i), 16).toUpper();
            if (precision > item.size())
                item = item.rightJustified(precision, u'0');
        } else if (kind == u's') {
            if (t->k == TK::Str)
                item = Str(v);
            else if (t->k == TK::Char)
                item = QChar(char16_t(v.i));
            else
                bad();
            // For strings the precision truncates: "%.2s" with "hello" gives "he".
            if (precision >= 0)
                item = item.left(precision);
        } else if (kind == u'f' || kind == u'n' || kind == u'e' || kind == u'g') {
            // Float items also accept an Int argument, which is widened to double. The comma
            // expression calls bad(), which throws, for any other type.
            const double d = t->k == TK::Float ? v.f : t->k == TK::Int ? double(v.i) : (bad(), 0.0);
            // 'n' is formatted as fixed 'f', so no thousands separators are added. With no
            // precision, 'g' uses 15 digits and the others use 2. "%f" with 1.5 gives "1.50".
            const char c = kind == u'n' ? 'f' : char(kind.unicode());
            item = QLocale::c().toString(d, c, precision < 0 ? (c == 'g' ? 15 : 2) : precision);
            if (kind == u'e' || kind == u'g')
                item = item.toUpper();
        } else {
            bad();
        }
        if (item.size() < width)
            item = left ? item.leftJustified(width) : item.rightJustified(width);
        out += item;
        // The length is checked after each item, so a long format or wide padding fails early,
        // before the whole text is built.
        if (out.size() > MaxStringLength)
            Fail(at, QStringLiteral("String too long"));
    }
    return out;
}

}  // namespace

// Expects the name already lower-cased. The set must list exactly the names StandardCall handles;
// a name here with no branch there reaches the "Unknown identifier" error at the end.
bool Compiler::IsStandard(const QString& lname)
{
    static const QSet<QString> names{
        "length", "setlength", "copy", "pos", "delete", "insert", "uppercase", "lowercase", "trim",
        "trimleft", "trimright", "quotedstr", "stringofchar", "sametext", "format", "inttostr", "strtoint",
        "strtointdef", "inttohex", "floattostr", "strtofloat", "abs", "sqr", "sqrt", "round", "trunc",
        "odd", "ord", "chr", "succ", "pred", "inc", "dec", "high", "low", "now", "date",
        "formatdatetime", "fileexists", "directoryexists", "paramcount", "paramstr",
    };
    return names.contains(lname);
}

// Type-checks the arguments of one standard routine call at compile time and returns a node. Most
// routines get a StdCall whose lambda does the work at run time; High and Low can fold to
// constants. The helper lambdas below share `args`. Because make moves `args` into the node, every
// check and conversion has to happen before make.
ExprP Compiler::StandardCall(const QString& n, const Token& tok, std::vector<ExprP> args, bool)
{
    const auto count = [&](size_t lo, size_t hi) {
        if (args.size() < lo || args.size() > hi)
            Error(QStringLiteral("Invalid number of parameters"), tok.line, tok.col);
    };
    // The node's height is computed from the final argument list. For Format that list is the
    // flattened one built below.
    const auto make = [&](Type* t, Fn fn) {
        auto c = std::make_unique<StdCall>();
        c->t = t;
        c->line = tok.line;
        c->col = tok.col;
        c->args = std::move(args);
        c->height = HeightOf(c->args);
        c->fn = std::move(fn);
        return ExprP(std::move(c));
    };
    // Replaces the argument with its conversion to `t`. Convert rejects types that cannot be
    // converted, so each branch runs these calls before building the node.
    const auto arg = [&](size_t i, Type* t) { args[i] = Convert(std::move(args[i]), t); };
    // For routines that write through their argument: it must be assignable. The lambdas later get
    // a Value* from ref() instead of evaluating it.
    const auto var = [&](size_t i) {
        if (!args[i]->lvalue())
            Error(QStringLiteral("Variable expected"), args[i].get());
        return args[i]->t;
    };
    // strings -------------------------------------------------------------------------------
    if (n == u"length") {
        count(1, 1);
        Type* t = args[0]->t;
        // A Char argument becomes a one-character string, so Length('x') gives 1.
        if (t->k == TK::Char)
            arg(0, tStr), t = tStr;
        if (t->k == TK::Str)
            return make(tInt64, [](Ctx& c, StdCall& s) { return Value::Int(Str(s.args[0]->eval(c)).size()); });
        if (t->array())
            return make(tInt64, [](Ctx& c, StdCall& s) {
                const Value v = s.args[0]->eval(c);
                // A dynamic array with no storage (after SetLength(a, 0), for example) has a null
                // heap pointer and length 0.
                return Value::Int(v.h ? int64_t(Items(v)->size()) : 0);
            });
        Error(QStringLiteral("Type mismatch"), args[0].get());
    }
    if (n == u"setlength") {
        count(2, 2);
        Type* t = var(0);
        arg(1, tInt64);
        if (t->k == TK::Str)
            return make(tVoid, [](Ctx& c, StdCall& s) {
                // The new length is evaluated before the target reference is taken. No script code
                // then runs between getting the pointer and writing through it. `keep` holds the
                // storage behind a var parameter alive while the pointer is used.
                const int64_t len = s.args[1]->evalInt(c);
                if (len < 0 || len > MaxStringLength)
                    Fail(&s, QStringLiteral("Invalid length %1").arg(len));
                Rc<Heap> keep;
                Value* p = s.args[0]->ref(c, keep);
                QString text = Str(*p);
                // Growing pads with spaces: SetLength(s, 5) on "ab" gives "ab   ". Shrinking cuts
                // the tail.
                text.resize(qsizetype(len), QChar(u' '));
                *p = MakeStr(c, std::move(text));
                return Value();
            });
        if (t->k == TK::DynArray)
            return make(tVoid, [t](Ctx& c, StdCall& s) {
                const int64_t len = s.args[1]->evalInt(c);
                if (len < 0 || len > MaxArrayLength)
                    Fail(&s, QStringLiteral("Invalid length %1").arg(len));
                Rc<Heap> keep;
                Value* p = s.args[0]->ref(c, keep);
                // Length 0 stores a default Value with no heap. This is the state that Length,
                // High and the Items check treat as empty.
                if (len == 0) {
                    *p = Value();
                    return Value();
                }
                // Always a new block: references to the old elements stay valid.
                auto* a = new AggObj(&c.budget, size_t(len));
                Value nv;
                nv.h = Rc<Heap>(a);
                const std::vector<Value>* old = Items(*p);
                // Existing elements are copied up to the smaller of the old and new lengths, so
                // shrinking from 5 to 3 keeps items 0..2.
                const size_t keepCount = old ? std::min(old->size(), size_t(len)) : 0;
                for (size_t i = 0; i < keepCount; ++i)
                    a->items[i] = (*old)[i];
                // New record or array elements each get their own default aggregate, so they share
                // no storage. Other element kinds keep whatever the new AggObj holds.
                if (t->elem->k == TK::Record || t->elem->k == TK::Array)
                    for (size_t i = keepCount; i < size_t(len); ++i)
                        a->items[i] = DefaultValue(c, t->elem);
                *p = std::move(nv);
                return Value();
            });
        Error(QStringLiteral("Type mismatch"), args[0].get());
    }
    if (n == u"copy") {
        count(3, 3);
        arg(0, tStr), arg(1, tInt64), arg(2, tInt64);
        return make(tStr, [](Ctx& c, StdCall& s) {
            const QString text = Str(s.args[0]->eval(c));
            int64_t from = s.args[1]->evalInt(c);
            const int64_t len = s.args[2]->evalInt(c);
            // A start below 1 is moved to 1. A start past the end, or a count of zero or less,
            // gives the default Value. Example: Copy('hello', 2, 3) takes mid(1, 3) = "ell". A
            // count past the end just stops at the end.
            if (from < 1)
                from = 1;
            if (from > text.size() || len <= 0)
                return Value();
            return MakeStr(c, text.mid(qsizetype(from - 1), qsizetype(std::min<int64_t>(len, text.size()))));
        });
    }
    if (n == u"pos") {
        count(2, 2);
        arg(0, tStr), arg(1, tStr);
        return make(tInt64, [](Ctx& c, StdCall& s) {
            const QString sub = Str(s.args[0]->eval(c));
            const QString text = Str(s.args[1]->eval(c));
            // indexOf gives -1 when not found, so the +1 yields 0, and a 1-based position
            // otherwise: Pos('lo', 'hello') = 4. An empty substring always gives 0.
            return Value::Int(sub.isEmpty() ? 0 : text.indexOf(sub) + 1);
        });
    }
    if (n == u"delete") {
        count(3, 3);
        if (var(0)->k != TK::Str)
            Error(QStringLiteral("Type mismatch"), args[0].get());
        arg(1, tInt64), arg(2, tInt64);
        return make(tVoid, [](Ctx& c, StdCall& s) {
            const int64_t from = s.args[1]->evalInt(c);
            const int64_t len = s.args[2]->evalInt(c);
            Rc<Heap> keep;
            Value* p = s.args[0]->ref(c, keep);
            QString text = Str(*p);
            // A start outside 1..length, or a count of zero or less, leaves the variable
            // untouched. Example: Delete(s, 2, 2) on "hello" leaves "hlo".
            if (from >= 1 && from <= text.size() && len > 0) {
                text.remove(qsizetype(from - 1), qsizetype(std::min<int64_t>(len, text.size())));
                *p = MakeStr(c, std::move(text));
            }
            return Value();
        });
    }
    if (n == u"insert") {
        count(3, 3);
        arg(0, tStr);
        if (var(1)->k != TK::Str)
            Error(QStringLiteral("Type mismatch"), args[1].get());
        arg(2, tInt64);
        return make(tVoid, [](Ctx& c, StdCall& s) {
            const QString sub = Str(s.args[0]->eval(c));
            const int64_t at = s.args[2]->evalInt(c);
            Rc<Heap> keep;
            Value* p = s.args[1]->ref(c, keep);
            QString text = Str(*p);
            // The position is clamped to 1..length+1, so Insert('X', s, 10) on "abc" appends to
            // give "abcX", and a position of 0 or less inserts at the front.
            const qsizetype where = qsizetype(std::clamp<int64_t>(at, 1, text.size() + 1) - 1);
            *p = makeStrChecked(c, &s, text.insert(where, sub));
            return Value();
        });
    }
    if (n == u"uppercase" || n == u"lowercase" || n == u"trim" || n == u"trimleft" || n == u"trimright" ||
        n == u"quotedstr") {
        count(1, 1);
        arg(0, tStr);
        // The routine is picked once at compile time. The lambda only switches on the captured
        // index.
        const int which = n == u"uppercase" ? 0 : n == u"lowercase" ? 1 : n == u"trim" ? 2 : n == u"trimleft" ? 3 : n == u"trimright" ? 4 : 5;
        return make(tStr, [which](Ctx& c, StdCall& s) {
            QString text = Str(s.args[0]->eval(c));
            switch (which) {
            case 0: return MakeStr(c, text.toUpper());
            case 1: return MakeStr(c, text.toLower());
            case 2: return MakeStr(c, text.trimmed());
            case 3: {
                qsizetype i = 0;
                // TrimLeft and TrimRight strip every code unit up to and including the space, so
                // control characters go too.
                while (i < text.size() && text[i].unicode() <= ' ')
                    ++i;
                return MakeStr(c, text.mid(i));
            }
            case 4: {
                qsizetype i = text.size();
                while (i > 0 && text[i - 1].unicode() <= ' ')
                    --i;
                return MakeStr(c, text.left(i));
            }
            default:
                // Each quote is doubled and the result wrapped in quotes: it's becomes 'it''s'.
                // That growth is why this case checks the length.
                return makeStrChecked(c, &s, u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'');
            }
        });
    }
    if (n == u"stringofchar") {
        count(2, 2);
        arg(0, tChar), arg(1, tInt64);
        return make(tStr, [](Ctx& c, StdCall& s) {
            const int64_t ch = s.args[0]->evalInt(c);
            const int64_t len = s.args[1]->evalInt(c);
            // A negative count gives an empty string. Only the upper bound fails.
            if (len > MaxStringLength)
                Fail(&s, QStringLiteral("String too long"));
            return MakeStr(c, len > 0 ? QString(qsizetype(len), QChar(char16_t(ch))) : QString());
        });
    }
    if (n == u"sametext") {
        count(2, 2);
        arg(0, tStr), arg(1, tStr);
        return make(tBool, [](Ctx& c, StdCall& s) {
            return Value::Int(Str(s.args[0]->eval(c)).compare(Str(s.args[1]->eval(c)), Qt::CaseInsensitive) == 0);
        });
    }
    if (n == u"format") {
        count(2, 2);
        arg(0, tStr);
        // The arguments: a list in brackets, each item with its own type.
        auto* list = dynamic_cast<ArrayLit*>(args[1].get());
        auto* set = dynamic_cast<SetLit*>(args[1].get());
        std::vector<ExprP> items;
        if (list)
            items = std::move(list->items);
        else if (set)
            for (SetLit::Item& it : set->items) {
                // A set range such as [1..3] cannot serve as a list of Format arguments.
                if (it.to)
                    Error(QStringLiteral("Type mismatch"), args[1].get());
                items.push_back(std::move(it.from));
            }
        else if (args[1]->t->k != TK::EmptySet)
            Error(QStringLiteral("Type mismatch"), args[1].get());
        // The node's arguments become the format string followed by each bracket item. At run time
        // formatText pairs each value with its static type to check it against its % item.
        args.resize(1);
        for (ExprP& e : items)
            args.push_back(std::move(e));
        return make(tStr, [](Ctx& c, StdCall& s) {
            std::vector<std::pair<const Type*, Value>> values;
            for (size_t i = 1; i < s.args.size(); ++i)
                values.emplace_back(s.args[i]->t, s.args[i]->eval(c));
            return MakeStr(c, formatText(&s, Str(s.args[0]->eval(c)), values));
        });
    }
    // numbers -------------------------------------------------------------------------------
    if (n == u"inttostr") {
        count(1, 1);
        arg(0, tInt64);
        return make(tStr, [](Ctx& c, StdCall& s) { return MakeStr(c, QString::number(s.args[0]->evalInt(c))); });
    }
    if (n == u"strtoint" || n == u"strtointdef") {
        const bool def = n == u"strtointdef";
        count(def ? 2 : 1, def ? 2 : 1);
        arg(0, tStr);
        if (def)
            arg(1, tInt64);
        return make(tInt64, [def](Ctx& c, StdCall& s) {
            const QString text = Str(s.args[0]->eval(c));
            // StrToIntDef evaluates its default only when parsing fails. The error message quotes
            // at most 100 characters of the input.
            if (const auto v = parseInt(text))
                return Value::Int(*v);
            if (def)
                return Value::Int(s.args[1]->evalInt(c));
            Fail(&s, QStringLiteral("'%1' is not a valid integer value").arg(text.left(100)));
        });
    }
    if (n == u"inttohex") {
        count(2, 2);
        arg(0, tInt64), arg(1, tInt64);
        return make(tStr, [](Ctx& c, StdCall& s) {
            const int64_t v = s.args[0]->evalInt(c);
            const int64_t digits = std::clamp<int64_t>(s.args[1]->evalInt(c), 0, 32);
            // Negative values that fit in 32 bits print as 32-bit two's complement: IntToHex(-1,
            // 2) gives "FFFFFFFF". Lower values use all 64 bits. The digit count, clamped to
            // 0..32, is only a minimum, so longer results are not cut.
            const uint64_t u = (v < 0 && v >= INT32_MIN) ? uint64_t(uint32_t(int32_t(v))) : uint64_t(v);
            return MakeStr(c, QString::number(u, 16).toUpper().rightJustified(qsizetype(digits), u'0'));
        });
    }
    if (n == u"floattostr") {
        count(1, 1);
        arg(0, tFloat);
        return make(tStr, [](Ctx& c, StdCall& s) { return MakeStr(c, floatText(s.args[0]->evalFloat(c))); });
    }
    if (n == u"strtofloat") {
        count(1, 1);
        arg(0, tStr);
        return make(tFloat, [](Ctx& c, StdCall& s) {
            const QString text = Str(s.args[0]->eval(c));
            bool ok = false;
            // Parsed in the C locale after trimming, so "1.5" works and "1,5" fails.
            const double v = QLocale::c().toDouble(text.trimmed(), &ok);
            if (!ok)
                Fail(&s, QStringLiteral("'%1' is not a valid floating point value").arg(text.left(100)));
            return Value::Float(v);
        });
    }
    if (n == u"abs" || n == u"sqr") {
        count(1, 1);
        const bool square = n == u"sqr";
        // An Int argument keeps an Int result. Any other argument is converted to float.
        if (args[0]->t->k == TK::Int)
            return make(tInt64, [square](Ctx& c, StdCall& s) {
                const int64_t v = s.args[0]->evalInt(c);
                if (square)
                    return Value::Int(int64_t(uint64_t(v) * uint64_t(v)));
                return Value::Int(v < 0 ? int64_t(0 - uint64_t(v)) : v);
            });
        arg(0, tFloat);
        return make(tFloat, [square](Ctx& c, StdCall& s) {
            const double v = s.args[0]->evalFloat(c);
            return Value::Float(square ? v * v : std::fabs(v));
        });
    }
    if (n == u"sqrt") {
        count(1, 1);
        arg(0, tFloat);
        return make(tFloat, [](Ctx& c, StdCall& s) {
            const double v = s.args[0]->evalFloat(c);
            if (v < 0)
                Fail(&s, QStringLiteral("Invalid floating point operation"));
            return Value::Float(std::sqrt(v));
        });
    }
    if (n == u"round" || n == u"trunc") {
        count(1, 1);
        arg(0, tFloat);
        const bool round = n == u"round";
        return make(tInt64, [round](Ctx& c, StdCall& s) {
            const double v = s.args[0]->evalFloat(c);
            // Only the range check matters here: it fails for NaN, the infinities and values at or
            // beyond ±2^63, before either conversion runs.
            checkedInt(&s, v);
            return Value::Int(round ? ts::Round(v) : int64_t(v));
        });
    }
    if (n == u"odd") {
        count(1, 1);
        arg(0, tInt64);
        // Bit 0 decides: this is also right for negative numbers in two's complement, where -3
        // gives 1.
        return make(tBool, [](Ctx& c, StdCall& s) { return Value::Int(s.args[0]->evalInt(c) & 1); });
    }
    // ordinals ------------------------------------------------------------------------------
    // 'A' is a one-character string literal; Ord, Succ and Pred take it as a character.
    if ((n == u"ord" || n == u"succ" || n == u"pred") && args.size() == 1 && args[0]->t->k == TK::Str &&
        Assignable(tChar, *args[0]))
        arg(0, tChar);
    if (n == u"ord") {
        count(1, 1);
        if (!args[0]->t->ordinal())
            Error(QStringLiteral("Ordinal type expected"), args[0].get());
        return make(tInt64, [](Ctx& c, StdCall& s) { return Value::Int(s.args[0]->evalInt(c)); });
    }
    if (n == u"chr") {
        count(1, 1);
        arg(0, tInt64);
        // Only the low 16 bits are kept, so Chr(65536 + 66) equals Chr(66).
        return make(tChar, [](Ctx& c, StdCall& s) { return Value::Int(s.args[0]->evalInt(c) & 0xFFFF); });
    }
    if (n == u"succ" || n == u"pred") {
        count(1, 1);
        Type* t = args[0]->t;
        if (!t->ordinal())
            Error(QStringLiteral("Ordinal type expected"), args[0].get());
        const int64_t step = n == u"succ" ? 1 : -1;
        // The result keeps the argument's type for chars and enumerations, and integers widen to
        // Int64. The unsigned addition wraps instead of overflowing.
        return make(t->k == TK::Int ? tInt64 : t, [step](Ctx& c, StdCall& s) {
            return Value::Int(int64_t(uint64_t(s.args[0]->evalInt(c)) + uint64_t(step)));
        });
    }
    if (n == u"inc" || n == u"dec") {
        count(1, 2);
        Type* t = var(0);
        if (!t->ordinal())
            Error(QStringLiteral("Ordinal type expected"), args[0].get());
        if (args.size() == 2)
            arg(1, tInt64);
        const bool down = n == u"dec";
        return make(tVoid, [t, down](Ctx& c, StdCall& s) {
            // The step is evaluated before the reference is taken, as in SetLength. Without a
            // second argument the step is 1.
            const int64_t by = s.args.size() == 2 ? s.args[1]->evalInt(c) : 1;
            Rc<Heap> keep;
            Value* p = s.args[0]->ref(c, keep);
            // Computed in unsigned arithmetic so the wrap is defined. The sum is then passed to
            // WrapInt with the variable's type before being stored.
            const uint64_t r = down ? uint64_t(p->i) - uint64_t(by) : uint64_t(p->i) + uint64_t(by);
            p->i = ts::pascal::WrapInt(t, int64_t(r));
            return Value();
        });
    }
    if (n == u"high" || n == u"low") {
        count(1, 1);
        const bool high = n == u"high";
        Type* t = args[0]->t;
        auto constant = [&](int64_t v, Type* rt) {
            auto c = std::make_unique<ConstExpr>();
            c->t = rt;
            c->v.i = v;
            c->line = tok.line;
            c->col = tok.col;
            return ExprP(std::move(c));
        };
        // Bounds of a static array are compile-time constants. When the index type is not Int (a
        // char or an enumeration, for example), the result has that type.
        if (t->k == TK::Array)
            return constant(high ? t->hi : t->lo, t->index && t->index->k != TK::Int ? t->index : tInt64);
        // Low is constant for these types: 1 for strings, 0 for dynamic and open arrays. High
        // needs the run-time length, giving Length(s) for a string and size-1 for an array, or -1
        // when the array has no storage.
        if (t->k == TK::Str || t->k == TK::DynArray || t->k == TK::OpenArray) {
            if (!high)
                return constant(t->k == TK::Str ? 1 : 0, tInt64);
            const bool str = t->k == TK::Str;
            return make(tInt64, [str](Ctx& c, StdCall& s) {
                const Value v = s.args[0]->eval(c);
                if (str)
                    return Value::Int(Str(v).size());
                return Value::Int(v.h ? int64_t(Items(v)->size()) - 1 : -1);
            });
        }
        // For any other ordinal type both bounds come from the type.
        if (t->ordinal())
            return constant(high ? t->hi : t->lo, t->k == TK::Int ? tInt64 : t);
        Error(QStringLiteral("Type mismatch"), args[0].get());
    }
    // dates ---------------------------------------------------------------------------------
    if (n == u"now" || n == u"date") {
        count(0, 0);
        const bool date = n == u"date";
        return make(tFloat, [date](Ctx&, StdCall&) {
            const double now = LocalNow();
            // Date drops the fractional part of the LocalNow value and keeps the whole days.
            return Value::Float(date ? std::floor(now) : now);
        });
    }
    if (n == u"formatdatetime") {
        count(2, 2);
        arg(0, tStr), arg(1, tFloat);
        return make(tStr, [](Ctx& c, StdCall& s) {
            const QString fmt = Str(s.args[0]->eval(c));
            const double v = s.args[1]->evalFloat(c);
            // Values that are not finite, or whose magnitude is over 3e6, fail before formatting.
            // The format string is cut to 1000 characters and the result is length-checked.
            if (!std::isfinite(v) || std::fabs(v) > 3e6)
                Fail(&s, QStringLiteral("Invalid date"));
            return makeStrChecked(c, &s, FormatDateTime(fmt.left(1000), v));
        });
    }
    // files ---------------------------------------------------------------------------------
    if (n == u"fileexists" || n == u"directoryexists") {
        count(1, 1);
        arg(0, tStr);
        const bool dir = n == u"directoryexists";
        return make(tBool, [dir](Ctx& c, StdCall& s) {
            const QFileInfo info(Str(s.args[0]->eval(c)));
            // FileExists is true only for an existing entry that is not a directory.
            return Value::Int(dir ? info.isDir() : (info.exists() && !info.isDir()));
        });
    }
    // the run -------------------------------------------------------------------------------
    if (n == u"paramcount") {
        count(0, 0);
        return make(tInt64, [](Ctx& c, StdCall&) {
            // Entry 0 of the parameter list is not counted, so a list of three entries gives
            // ParamCount 2. A missing or empty list gives 0.
            return Value::Int(c.params && !c.params->isEmpty() ? c.params->size() - 1 : 0);
        });
    }
    if (n == u"paramstr") {
        count(1, 1);
        arg(0, tInt64);
        return make(tStr, [](Ctx& c, StdCall& s) {
            const int64_t i = s.args[0]->evalInt(c);
            // ParamStr(0) returns entry 0. An index out of range, or no list at all, gives the
            // default Value instead of an error.
            if (!c.params || i < 0 || i >= c.params->size())
                return Value();
            return MakeStr(c, c.params->at(qsizetype(i)));
        });
    }
    // Reached for any name with no branch above.
    Error(QStringLiteral("Unknown identifier '%1'").arg(tok.text), tok.line, tok.col);
}

}  // namespace ts::pascal
