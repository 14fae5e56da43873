#pragma once
// A small interpreter for the Pascal dialect of the program's scripts.
//
// The language: an optional "program Name;" and "uses ...;", then declarations (const,
// type, var, procedure, function, forward) and a main "begin ... end.". Types: the integer
// types (Integer, Cardinal, LongInt, LongWord, Int64, Byte, Word, SmallInt, ShortInt),
// Boolean, Char, the string types (string, widestring...), the float types (Double,
// Single, Extended, Real, TDateTime), enumerations, records, static arrays
// "array[lo..hi] of T", dynamic arrays "array of T", open array parameters, sets
// "set of T", and the classes the program declares (AddClass: objects made with
// TClass.Create, their properties and methods, nil). Statements: assignment, calls,
// begin/end, if, case, while, repeat, for to/downto, break, continue, exit, try/except
// (with "on E: TClass do" handlers), try/finally, raise (an object of the class Exception
// or a descendant, or "raise;" in a handler). Operators: not and or xor, + - * / div mod
// shl shr, = <> < > <= >= in, set constructors [a, b..c]. The standard routines are listed
// in pascalroutines.cpp. Classes declared in scripts, pointers, "with", goto and units
// are not part of the dialect and are refused with a message.
//
// A run-time error ("Division by zero") raises an Exception that a handler may catch;
// stopping, the step limit, the stack and the memory budget end the run whatever the
// handlers.
//
// Compiling checks types and resolves every name, so running a script only does the work
// of its statements. Running is bounded: a step limit and a stop flag are looked at before
// every statement, calls nest only as deep as the stack allows, and strings and arrays
// draw from a memory budget; each overrun is a run-time error that ends the run.
//
// Threads: an Interpreter is used on one thread; Stop() may be called from any thread and
// from a signal handler.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ts::pascal {

struct Message {
    enum Kind { Hint, Warning, Error };
    Kind kind = Error;
    int line = 0, col = 0;
    QString text;

    // "[Error] (3:5): Unknown identifier 'x'"
    QString ToString() const;
};

struct Ctx;
struct Type;
struct Value;

// An object of a class the program declares (a bitmap, its canvas...): scripts hold it by
// reference, and it lives as long as a variable or another object refers to it.
struct Object {
    virtual ~Object() = default;
    // Bytes it holds, charged to the run's memory budget when it is handed to the script.
    virtual size_t Size() const { return 0; }
};
using ObjectPtr = std::shared_ptr<Object>;

// The arguments of a call of a declared routine, and its result.
class Call {
public:
    Call(Ctx& c, const std::vector<Type*>& types, std::vector<Value>& args);
    int Count() const;
    QString String(int i) const;
    int64_t Integer(int i) const;
    double Float(int i) const;
    bool Boolean(int i) const;
    QStringList Strings(int i) const;  // an array of strings
    // The members of a set (bit n: the ordinal n, up to 63), and the fields of a record of
    // integers (or the items of an array of them) in order.
    uint64_t SetBits(int i) const;
    std::vector<int64_t> Integers(int i) const;
    // The argument as a QVariant: texts, integers (qlonglong), doubles, booleans, arrays of
    // texts (QStringList); nothing for other types.
    QVariant Variant(int i) const;
    QVariantList Variants() const;
    // The object of argument i (of a method: 0 is the object itself), as T; a run-time
    // error when it is nil or of another class.
    template <typename T>
    T& Object(int i) const
    {
        auto* o = dynamic_cast<T*>(object(i));
        if (!o)
            fail(QStringLiteral("Invalid object"));
        return *o;
    }
    [[noreturn]] void fail(const QString& text) const;

    void Return(const QString& v);
    void Return(int64_t v);
    void Return(double v);
    void Return(bool v);
    void Return(ObjectPtr v);
    void ReturnSet(uint64_t bits);
    // A record of integers (TRect, TPoint) or an array of them.
    void ReturnIntegers(const std::vector<int64_t>& values);

    Ctx& Context() { return c_; }
    Value& Result() { return *result_; }
    // Where the result goes, and its type (for objects).
    void SetResultSlot(Value* r, const Type* t = nullptr)
    {
        result_ = r;
        resultType_ = t;
    }

private:
    ts::pascal::Object* object(int i) const;

    Ctx& c_;
    const std::vector<Type*>& types_;
    std::vector<Value>& args_;
    Value* result_ = nullptr;
    const Type* resultType_ = nullptr;
};

// A routine of the program: throws std::exception (its what() becomes the run-time error
// text) to fail.
using Native = std::function<void(Call& call)>;

struct Program;

class Interpreter {
public:
    Interpreter();
    ~Interpreter();

    // --- Declarations added to every compilation, in the order given ---------------------
    // "procedure name(params);" or "function name(params): type;" bound to `call`; false
    // when a routine of that name is declared already or the text is not a heading.
    bool AddRoutine(const QString& declaration, Native call);
    // "name = text" of a type ("(a, b)", "record x: Integer; end;", "Integer"...).
    void AddType(const QString& name, const QString& text);
    // A constant "name: type = value" with the value as Pascal text.
    void AddConstant(const QString& name, const QString& type, const QString& value);
    // A class, derived from a declared class or from none.
    void AddClass(const QString& name, const QString& parent = {});
    // A method of a declared class: "procedure name(params);" or "function name(params):
    // type;"; the object is the call's argument 0, the parameters follow. A "constructor
    // Create(params);" makes an object: `call` returns it (Return(ObjectPtr)).
    void AddMethod(const QString& className, const QString& declaration, Native call);
    // A property "name: type" of a declared class: `get` gets the object (argument 0) and
    // returns the value; `set` gets the object and the value (argument 1). Without `set`
    // the property is read-only.
    void AddProperty(const QString& className, const QString& property, Native get, Native set = {});
    void ClearDeclarations();

    // --- Compiling and running ------------------------------------------------------------
    // Compiles `source`; the messages in the compiler's order. False on an error.
    bool Compile(const QString& source, std::vector<Message>& messages);
    bool Compiled() const { return program_ != nullptr; }
    // Runs the compiled program from its first statement; false with the error text
    // ("Division by zero") and its place on a run-time error.
    bool Run(QString* error, int* line = nullptr, int* col = nullptr);

    // Limits of a run. Steps: statements run, 0 for no limit. Memory: bytes of strings,
    // arrays and sets. Stack: bytes of the machine stack that nested calls may take.
    uint64_t MaxSteps = 0;
    size_t MaxMemory = size_t(256) << 20;
    size_t MaxStack = size_t(2) << 20;
    // What ParamCount and ParamStr give (ParamStr(0) is the script).
    QStringList Params;

    // Called between two statements every PollEvery statements (0: never), on the running
    // thread: a window lets its events through here so that it stays live and its stop
    // button works. It may call Stop(); compiling or running this interpreter from it is
    // refused.
    std::function<void()> OnPoll;
    uint64_t PollEvery = 0;
    bool Running() const { return running_; }

    // Ends the running script before its next statement ("Script stopped").
    void Stop() { stop_.store(true); }
    bool Stopping() const { return stop_.load(); }
    std::atomic<bool>& StopFlag() { return stop_; }
    // Steps of the last run.
    uint64_t Steps() const { return steps_; }

private:
    struct Decl {
        enum Kind { Routine, TypeDecl, Constant, Class, Method, Property } kind;
        QString name, text, extra;
        Native call, set;
    };
    std::vector<Decl> decls_;
    std::unique_ptr<Program> program_;
    std::atomic<bool> stop_{false};
    uint64_t steps_ = 0;
    bool running_ = false;
};

}  // namespace ts::pascal
