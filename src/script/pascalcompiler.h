#pragma once
// The compiler: parses the tokens of a script and builds the typed tree that the
// interpreter runs. Used by pascal.cpp (compiling) and pascalroutines.cpp (the standard
// routines, which type their own arguments).

#include "script/pascalexpr.h"
#include "script/pascallexer.h"

#include <QHash>

#include <memory>
#include <vector>

namespace ts::pascal {

struct CompileError {
    QString text;
    int line = 0, col = 0;
};

struct Program {
    Budget constants;  // the literals of the program
    std::vector<std::unique_ptr<Type>> types;
    std::vector<std::unique_ptr<Proc>> procs;
    std::vector<Type*> globals;
    StmtP main;
    Type* exceptionClass = nullptr;  // Exception, raised by run-time errors
};

struct Sym {
    enum Kind { Const, TypeName, Var, Routine, Std };
    Kind kind = Const;
    Type* t = nullptr;
    Value v;          // constants
    int scope = 0;    // variables: 0 global, 1 local, 2 var parameter
    int slot = 0;
    Proc* proc = nullptr;
};

class Compiler {
public:
    explicit Compiler(Program& p);

    // The declarations of the program (no position: they are not the user's text).
    void DeclareRoutine(const QString& text, Native call);
    void DeclareType(const QString& name, const QString& text);
    void DeclareConstant(const QString& name, const QString& type, const QString& value);
    void DeclareClass(const QString& name, const QString& parent);
    void DeclareMethod(const QString& className, const QString& text, Native call);
    void DeclareProperty(const QString& className, const QString& text, Native get, Native set);
    // Compiles the script; throws CompileError.
    void CompileProgram(const QString& source);

    // --- for the standard routines --------------------------------------------------------
    Type* tInt64 = nullptr;
    Type* tInteger = nullptr;
    Type* tFloat = nullptr;
    Type* tBool = nullptr;
    Type* tChar = nullptr;
    Type* tStr = nullptr;
    Type* tVoid = nullptr;
    Type* tEmptySet = nullptr;
    Type* tNil = nullptr;
    Type* tObject = nullptr;     // TObject, the root of the classes
    Type* tException = nullptr;  // Exception

    [[noreturn]] void Error(const QString& text, const Node* at) const;
    [[noreturn]] void Error(const QString& text, int line, int col) const;
    // `e` converted to `to` as an assignment would; Type mismatch otherwise.
    ExprP Convert(ExprP e, Type* to);
    bool Assignable(const Type* to, const Expr& e) const;
    Type* NewType(TK k, const QString& name = {});
    Type* OpenArrayOf(Type* elem);

    // Parses the arguments of a standard routine call; `tok` is its name.
    ExprP StandardCall(const QString& lname, const Token& tok, std::vector<ExprP> args, bool hadParens);
    static bool IsStandard(const QString& lname);
    // One more than the highest of `items`; Expression too complex past the limit.
    int HeightOf(const std::vector<ExprP>& items);

private:
    // tokens
    const Token& peek(int ahead = 0) const;
    const Token& take();
    bool accept(Tok k);
    const Token& expect(Tok k);
    QString ident();
    void setTokens(const QString& text);
    void enter(const Token& at);
    void leave() { --depth_; }

    // declarations
    void declarations(bool global);
    void constSection();
    void typeSection();
    void varSection(bool global);
    void routine(bool global);
    Proc* heading(bool isFunction, bool forDeclaration);
    std::vector<Param> parameters();
    Type* classNamed(const QString& name);
    Proc* nativeProc(const QString& name, Type* result, std::vector<Param> params, Native call);
    ExprP memberCall(ExprP self, Type* cls, const Token& at);
    StmtP tryStatement();
    StmtP raiseStatement();
    Type* typeSpec();
    Type* namedType(const QString& name, const Token& at);
    void define(const QString& name, Sym sym, const Token& at);
    const Sym* lookup(const QString& name) const;
    Value constValue(Expr& e, const Token& at);
    Value evaluate(Expr& e, const Token& at);
    ExprP fold(ExprP e, const Token& at);

    // statements
    StmtP statement();
    StmtP compound();
    std::vector<StmtP> statementList(Tok end1, Tok end2 = Tok::End);
    StmtP assignmentOrCall();
    StmtP forStatement();
    StmtP caseStatement();

    // expressions
    ExprP expression();
    ExprP simpleExpression();
    ExprP term();
    ExprP factor();
    ExprP designator();
    ExprP selectors(ExprP e);
    ExprP bracket();
    ExprP callRoutine(Proc* p, const Token& at);
    std::vector<ExprP> argumentList();
    ExprP binary(Tok op, ExprP a, ExprP b, const Token& at);
    ExprP literal(const Token& t);

    Program& p_;
    std::vector<Token> toks_;
    size_t pos_ = 0;
    int depth_ = 0;
    QHash<QString, Sym> globals_;
    QHash<QString, Sym>* locals_ = nullptr;
    Proc* proc_ = nullptr;  // the routine being compiled
    int loops_ = 0;
    int handlers_ = 0;  // depth of except handlers being compiled ("raise;" needs one)
    bool prelude_ = false;
    int nextGlobal_ = 0;
};

}  // namespace ts::pascal
