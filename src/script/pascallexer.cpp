/*
 * Turns script source into a vector of tokens that always ends with one Tok::End token, applying
 * {$IFDEF}-style conditional compilation along the way. Tokenize builds a Lexer whose run calls
 * next repeatedly. next calls skipBlanks first; skipBlanks drops whitespace and the three comment
 * forms, and passes the body of each {$...} comment to directive. directive maintains a stack of
 * conditions and the set of defined names. Text inside an inactive condition is still scanned, so
 * lexical errors there are still thrown, but its tokens are discarded. Errors are thrown as
 * LexError carrying the line and column where the offending token, comment or directive began.
 * TokName maps a kind back to text for messages.
 */
#include "script/pascallexer.h"

#include <QHash>

#include <cmath>

namespace ts::pascal {
namespace {

// Keys are lowercase and next lowercases identifiers before the lookup, so keywords are
// case-insensitive. Several reserved words all map to KUnsupported.
const QHash<QString, Tok>& keywords()
{
    static const QHash<QString, Tok> table{
        {"and", Tok::KAnd}, {"array", Tok::KArray}, {"begin", Tok::KBegin}, {"case", Tok::KCase},
        {"const", Tok::KConst}, {"div", Tok::KDiv}, {"do", Tok::KDo}, {"downto", Tok::KDownto},
        {"else", Tok::KElse}, {"end", Tok::KEnd}, {"for", Tok::KFor}, {"forward", Tok::KForward},
        {"function", Tok::KFunction}, {"if", Tok::KIf}, {"in", Tok::KIn}, {"mod", Tok::KMod},
        {"not", Tok::KNot}, {"of", Tok::KOf}, {"or", Tok::KOr}, {"procedure", Tok::KProcedure},
        {"program", Tok::KProgram}, {"record", Tok::KRecord}, {"repeat", Tok::KRepeat},
        {"set", Tok::KSet}, {"shl", Tok::KShl}, {"shr", Tok::KShr}, {"then", Tok::KThen},
        {"to", Tok::KTo}, {"type", Tok::KType}, {"until", Tok::KUntil}, {"uses", Tok::KUses},
        {"var", Tok::KVar}, {"while", Tok::KWhile}, {"xor", Tok::KXor}, {"exit", Tok::KExit},
        {"break", Tok::KBreak}, {"continue", Tok::KContinue}, {"out", Tok::KOut},
        {"try", Tok::KTry}, {"except", Tok::KExcept}, {"finally", Tok::KFinally},
        {"raise", Tok::KRaise}, {"nil", Tok::KNil}, {"with", Tok::KUnsupported}, {"goto", Tok::KUnsupported},
        {"label", Tok::KUnsupported}, {"class", Tok::KUnsupported}, {"object", Tok::KUnsupported},
        {"property", Tok::KUnsupported}, {"interface", Tok::KUnsupported},
        {"implementation", Tok::KUnsupported}, {"unit", Tok::KUnsupported},
        {"constructor", Tok::KUnsupported}, {"destructor", Tok::KUnsupported},
        {"inherited", Tok::KUnsupported}, {"asm", Tok::KUnsupported},
    };
    return table;
}

bool identStart(QChar c)
{
    // Only ASCII letters and underscore qualify. Any other letter reaches the operator switch in
    // next and fails as an unexpected character.
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool identPart(QChar c)
{
    return identStart(c) || (c >= u'0' && c <= u'9');
}

bool digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int hexValue(QChar c)
{
    if (digit(c))
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    // -1 marks a character that is not a hex digit; the hex loops stop on it.
    return -1;
}

class Lexer {
public:
    // s_ stores a reference to src, so the source string must outlive the Lexer, as it does inside
    // Tokenize. defines is a private copy that DEFINE and UNDEF change.
    Lexer(const QString& src, std::set<QString> defines) : s_(src), defines_(std::move(defines)) {}

    std::vector<Token> run()
    {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            // Reaching the end with an open {$IFDEF} fails. The End token itself is always kept,
            // even while skipping, so run always returns.
            if (t.kind == Tok::End && !skipping_.empty())
                throw LexError{QStringLiteral("Missing {$ENDIF}"), t.line, t.col};
            if (skipping() && t.kind != Tok::End)
                continue;
            out.push_back(std::move(t));
            if (out.back().kind == Tok::End)
                return out;
        }
    }

private:
    // Past the end, at yields QChar(0), so lookahead never indexes out of range. A real NUL in the
    // source is told apart by the p_ >= s_.size() checks.
    QChar at(qsizetype i) const { return i < s_.size() ? s_[i] : QChar(0); }
    QChar cur() const { return at(p_); }
    void advance()
    {
        // Only '\n' starts a new line, so CR LF counts once. Columns are 1-based, counted from
        // lineStart_.
        if (cur() == u'\n') {
            ++line_;
            lineStart_ = p_ + 1;
        }
        ++p_;
    }
    int col() const { return int(p_ - lineStart_) + 1; }
    // Text is skipped when any enclosing condition is inactive. An {$ELSE} inside an inactive
    // outer block therefore still produces no tokens.
    bool skipping() const
    {
        for (const Cond& c : skipping_)
            if (!c.active)
                return true;
        return false;
    }

    struct Cond {
        bool active;
        bool sawElse;
    };

    // The first space splits the name from the argument, and both are uppercased. Defined names
    // are therefore case-insensitive: after {$define Foo}, {$IFDEF FOO} is true.
    void directive(const QString& body, int line, int col)
    {
        const QString text = body.trimmed();
        const qsizetype sp = text.indexOf(u' ');
        const QString name = (sp < 0 ? text : text.left(sp)).toUpper();
        const QString arg = (sp < 0 ? QString() : text.mid(sp + 1).trimmed()).toUpper();
        // IFDEF, IFNDEF, ELSE and ENDIF are processed even inside skipped text, so nesting stays
        // balanced. Nesting deeper than 64 fails.
        if (name == u"IFDEF" || name == u"IFNDEF") {
            if (skipping_.size() >= 64)
                throw LexError{QStringLiteral("Too many nested {$IFDEF}"), line, col};
            const bool defined = defines_.count(arg) > 0;
            skipping_.push_back({name == u"IFDEF" ? defined : !defined, false});
        } else if (name == u"ELSE") {
            // A second {$ELSE} for the same {$IFDEF} fails, because sawElse is already set.
            if (skipping_.empty() || skipping_.back().sawElse)
                throw LexError{QStringLiteral("{$ELSE} without {$IFDEF}"), line, col};
            skipping_.back().active = !skipping_.back().active;
            skipping_.back().sawElse = true;
        } else if (name == u"ENDIF") {
            if (skipping_.empty())
                throw LexError{QStringLiteral("{$ENDIF} without {$IFDEF}"), line, col};
            skipping_.pop_back();
        } else if (skipping()) {
            return;  // directives inside skipped text do nothing
        } else if (name == u"DEFINE") {
            if (!arg.isEmpty())
                defines_.insert(arg);
        } else if (name == u"UNDEF") {
            defines_.erase(arg);
        } else if (name == u"I" || name == u"INCLUDE") {
            throw LexError{QStringLiteral("Include files are not supported"), line, col};
        } else {
            // An unknown directive fails only outside skipped text, because the skipping branch
            // above returns first.
            throw LexError{QStringLiteral("Unknown compiler directive '%1'").arg(name), line, col};
        }
    }

    // Skips blanks and comments; handles directives.
    void skipBlanks()
    {
        for (;;) {
            const QChar c = cur();
            if (c == QChar(0) && p_ >= s_.size())
                return;
            // Every control character and space counts as a blank, as does the byte order mark
            // U+FEFF.
            if (c.unicode() <= ' ' || c == QChar(0xFEFF)) {
                advance();
            } else if (c == u'/' && at(p_ + 1) == u'/') {
                // A '//' comment runs to the end of the line. The newline itself is left for the
                // next pass of the loop.
                while (p_ < s_.size() && cur() != u'\n')
                    advance();
            } else if (c == u'{' || (c == u'(' && at(p_ + 1) == u'*')) {
                const int line = line_, column = col();
                const bool brace = c == u'{';
                advance();
                if (!brace)
                    advance();
                // A '$' directly after '{' or '(*' makes a directive, and the body starts after
                // the '$'. Comments do not nest: the first closing delimiter ends the comment.
                const bool isDirective = cur() == u'$';
                const qsizetype start = p_ + (isDirective ? 1 : 0);
                for (;;) {
                    if (p_ >= s_.size())
                        throw LexError{QStringLiteral("Unterminated comment"), line, column};
                    if (brace ? cur() == u'}' : (cur() == u'*' && at(p_ + 1) == u')'))
                        break;
                    advance();
                }
                const QString body = s_.mid(start, p_ - start);
                advance();
                if (!brace)
                    advance();
                if (isDirective)
                    directive(body, line, column);
            } else {
                return;
            }
        }
    }

    Token next()
    {
        skipBlanks();
        Token t;
        t.line = line_;
        t.col = col();
        // At the end of input, the returned token carries the end-of-text position and no text.
        if (p_ >= s_.size())
            return t;
        const QChar c = cur();
        if (identStart(c)) {
            const qsizetype start = p_;
            while (identPart(cur()))
                advance();
            t.text = s_.mid(start, p_ - start);
            // The token's text keeps its original case; only the keyword lookup is lowercased.
            t.kind = keywords().value(t.text.toLower(), Tok::Ident);
            return t;
        }
        if (digit(c))
            return number(t);
        if (c == u'$') {
            advance();
            // '$' must be followed by at least one hex digit. The check v >> 60 stops before a
            // 17th significant digit, so up to 16 digits are accepted. For example,
            // $FFFFFFFFFFFFFFFF becomes -1 once cast to int64_t.
            if (hexValue(cur()) < 0)
                throw LexError{QStringLiteral("Invalid number"), t.line, t.col};
            uint64_t v = 0;
            while (hexValue(cur()) >= 0) {
                if (v >> 60)
                    throw LexError{QStringLiteral("Number too large"), t.line, t.col};
                v = v * 16 + uint64_t(hexValue(cur()));
                advance();
            }
            t.kind = Tok::IntLit;
            t.ival = int64_t(v);
            return t;
        }
        if (c == u'\'' || c == u'#')
            return string(t);
        // The first character is consumed, so n is the one after it. Two-character operators
        // consume n as well.
        advance();
        const QChar n = cur();
        switch (c.unicode()) {
        case '+': t.kind = Tok::Plus; break;
        case '-': t.kind = Tok::Minus; break;
        case '*': t.kind = Tok::Star; break;
        case '/': t.kind = Tok::Slash; break;
        case '=': t.kind = Tok::Eq; break;
        case '(': t.kind = Tok::LParen; break;
        case ')': t.kind = Tok::RParen; break;
        case '[': t.kind = Tok::LBrack; break;
        case ']': t.kind = Tok::RBrack; break;
        case ',': t.kind = Tok::Comma; break;
        case ';': t.kind = Tok::Semi; break;
        case '^': t.kind = Tok::Caret; break;
        case '@': t.kind = Tok::At; break;
        case '<':
            t.kind = n == u'>' ? Tok::Ne : n == u'=' ? Tok::Le : Tok::Lt;
            if (t.kind != Tok::Lt)
                advance();
            break;
        case '>':
            t.kind = n == u'=' ? Tok::Ge : Tok::Gt;
            if (t.kind == Tok::Ge)
                advance();
            break;
        case ':':
            t.kind = n == u'=' ? Tok::Assign : Tok::Colon;
            if (t.kind == Tok::Assign)
                advance();
            break;
        case '.':
            t.kind = n == u'.' ? Tok::DotDot : Tok::Dot;
            if (t.kind == Tok::DotDot)
                advance();
            break;
        default:
            throw LexError{QStringLiteral("Unexpected character '%1'").arg(c), t.line, t.col};
        }
        return t;
    }

    Token number(Token& t)
    {
        const qsizetype start = p_;
        while (digit(cur()))
            advance();
        bool isFloat = false;
        // "1..5" is a range, not a float.
        if (cur() == u'.' && digit(at(p_ + 1))) {
            isFloat = true;
            advance();
            while (digit(cur()))
                advance();
        }
        // The exponent is taken only when digits follow it, so '2e' lexes as the number 2 followed
        // by the identifier e.
        if ((cur() == u'e' || cur() == u'E') &&
            (digit(at(p_ + 1)) || ((at(p_ + 1) == u'+' || at(p_ + 1) == u'-') && digit(at(p_ + 2))))) {
            isFloat = true;
            advance();
            if (cur() == u'+' || cur() == u'-')
                advance();
            while (digit(cur()))
                advance();
        }
        const QString text = s_.mid(start, p_ - start);
        bool ok = false;
        if (isFloat) {
            t.kind = Tok::FloatLit;
            t.fval = text.toDouble(&ok);
            // A float that overflows, such as 1e999, parses as infinity and is rejected by the
            // isfinite check.
            if (!ok || !std::isfinite(t.fval))
                throw LexError{QStringLiteral("Invalid number"), t.line, t.col};
        } else {
            t.kind = Tok::IntLit;
            // Decimal literals must fit in int64_t, so 9223372036854775808 fails as too large.
            t.ival = text.toLongLong(&ok);
            if (!ok)
                throw LexError{QStringLiteral("Number too large"), t.line, t.col};
        }
        return t;
    }

    // A string literal is a run of quoted pieces and #codes with nothing between them, joined into
    // one text. For example, 'ab'#65'c' gives "abAc", and '' inside quotes gives one quote.
    Token string(Token& t)
    {
        t.kind = Tok::StrLit;
        for (;;) {
            if (cur() == u'\'') {
                advance();
                for (;;) {
                    // A quoted piece cannot contain a line break.
                    if (p_ >= s_.size() || cur() == u'\n' || cur() == u'\r')
                        throw LexError{QStringLiteral("Unterminated string"), t.line, t.col};
                    if (cur() == u'\'') {
                        if (at(p_ + 1) == u'\'') {
                            t.text += u'\'';
                            advance();
                            advance();
                            continue;
                        }
                        advance();
                        break;
                    }
                    t.text += cur();
                    advance();
                }
            } else if (cur() == u'#') {
                advance();
                uint32_t code = 0;
                bool any = false;
                if (cur() == u'$') {
                    advance();
                    while (hexValue(cur()) >= 0) {
                        code = code * 16 + uint32_t(hexValue(cur()));
                        any = true;
                        advance();
                        // Reading stops as soon as the code exceeds 0xFFFF, which keeps the
                        // uint32_t from overflowing on long digit runs. The check below then
                        // fails.
                        if (code > 0xFFFF)
                            break;
                    }
                } else {
                    while (digit(cur())) {
                        code = code * 10 + uint32_t(cur().unicode() - '0');
                        any = true;
                        advance();
                        if (code > 0xFFFF)
                            break;
                    }
                }
                if (!any || code > 0xFFFF)
                    throw LexError{QStringLiteral("Invalid character code"), t.line, t.col};
                // Only codes up to 0xFFFF are accepted, each stored as one UTF-16 unit.
                t.text += QChar(char16_t(code));
            } else {
                return t;
            }
        }
    }

    const QString& s_;
    std::set<QString> defines_;
    qsizetype p_ = 0;
    int line_ = 1;
    qsizetype lineStart_ = 0;
    // One entry per open {$IFDEF}/{$IFNDEF}; active says whether its current branch produces
    // tokens.
    std::vector<Cond> skipping_;
};

}  // namespace

std::vector<Token> Tokenize(const QString& source, std::set<QString> defines)
{
    return Lexer(source, std::move(defines)).run();
}

QString TokName(Tok kind)
{
    switch (kind) {
    case Tok::End: return QStringLiteral("end of file");
    case Tok::Ident: return QStringLiteral("identifier");
    case Tok::IntLit: case Tok::FloatLit: return QStringLiteral("number");
    case Tok::StrLit: return QStringLiteral("string");
    case Tok::Plus: return QStringLiteral("'+'");
    case Tok::Minus: return QStringLiteral("'-'");
    case Tok::Star: return QStringLiteral("'*'");
    case Tok::Slash: return QStringLiteral("'/'");
    case Tok::Eq: return QStringLiteral("'='");
    case Tok::Ne: return QStringLiteral("'<>'");
    case Tok::Lt: return QStringLiteral("'<'");
    case Tok::Gt: return QStringLiteral("'>'");
    case Tok::Le: return QStringLiteral("'<='");
    case Tok::Ge: return QStringLiteral("'>='");
    case Tok::LParen: return QStringLiteral("'('");
    case Tok::RParen: return QStringLiteral("')'");
    case Tok::LBrack: return QStringLiteral("'['");
    case Tok::RBrack: return QStringLiteral("']'");
    case Tok::Comma: return QStringLiteral("','");
    case Tok::Semi: return QStringLiteral("';'");
    case Tok::Colon: return QStringLiteral("':'");
    case Tok::Assign: return QStringLiteral("':='");
    case Tok::Dot: return QStringLiteral("'.'");
    case Tok::DotDot: return QStringLiteral("'..'");
    case Tok::Caret: return QStringLiteral("'^'");
    case Tok::At: return QStringLiteral("'@'");
    default: break;
    }
    // Keywords are found by a linear search of the table. For KUnsupported, several keys match,
    // and QHash iteration order decides which one is named.
    for (auto it = keywords().cbegin(); it != keywords().cend(); ++it)
        if (it.value() == kind)
            return it.key().toUpper();
    // Returned for any kind that has neither a name above nor a keyword.
    return QStringLiteral("?");
}

}  // namespace ts::pascal
