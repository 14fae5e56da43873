#pragma once
// The tokens of a Pascal script, with the preprocessor's conditional directives applied:
// {$DEFINE X}, {$UNDEF X}, {$IFDEF X}, {$IFNDEF X}, {$ELSE}, {$ENDIF}. Identifiers and
// keywords are compared without regard to case. Comments: // to the end of the line,
// { ... } and (* ... *). Literals: decimal and $hexadecimal integers, floats, 'strings'
// with '' for a quote, #65 and #$41 character codes glued to strings.

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace ts::pascal {

enum class Tok : uint8_t {
    End, Ident, IntLit, FloatLit, StrLit,
    // symbols
    Plus, Minus, Star, Slash, Eq, Ne, Lt, Gt, Le, Ge, LParen, RParen, LBrack, RBrack,
    Comma, Semi, Colon, Assign, Dot, DotDot, Caret, At,
    // keywords
    KAnd, KArray, KBegin, KCase, KConst, KDiv, KDo, KDownto, KElse, KEnd, KFor, KForward,
    KFunction, KIf, KIn, KMod, KNot, KOf, KOr, KProcedure, KProgram, KRecord, KRepeat, KSet,
    KShl, KShr, KThen, KTo, KType, KUntil, KUses, KVar, KWhile, KXor, KExit, KBreak, KContinue,
    KOut, KTry, KExcept, KFinally, KRaise, KNil,
    // reserved words of the language that this interpreter does not support
    KUnsupported,
};

struct Token {
    Tok kind = Tok::End;
    int line = 1, col = 1;
    QString text;   // identifiers as written; the value of string literals
    int64_t ival = 0;
    double fval = 0;
};

struct LexError {
    QString text;
    int line, col;
};

// Splits `source` into tokens; throws LexError. `defines` holds the names defined before
// the text starts (upper case).
std::vector<Token> Tokenize(const QString& source, std::set<QString> defines = {});

// The text of a token kind for messages: "';'", "BEGIN", "identifier".
QString TokName(Tok kind);

}  // namespace ts::pascal
