/*
 * Formats TDateTime values with Delphi-style patterns and builds those patterns from a QLocale.
 * Formatter decodes the value once, then scans the pattern token by token, appending numbers,
 * names from FormatSettings, separators and quoted literals. Tokens such as c, t and ddddd expand
 * into the settings' own patterns by recursion, at most two levels deep.
 * FormatSettings::fromLocale translates Qt's patterns through DelphiPatternFromQt and turns the
 * locale's separator characters into '/' and ':' so that the separator settings decide them;
 * system caches that translation for the system locale.
 */
#include "base/formatdatetime.h"

namespace ts {

namespace {

bool startsWithNoCase(const QString& s, qsizetype at, QLatin1StringView word)
{
    // mid stops at the string's end, so a tail shorter than the word compares unequal instead of
    // reading past it.
    return s.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// The formatter keeps a reference to the settings, so they must outlive it; FormatDateTime uses it
// only as a temporary.
class Formatter {
public:
    Formatter(TDateTime value, const FormatSettings& settings)
        : value_(value), settings_(settings), parts_(DecodeDateTime(value))
    {
    }

    QString run(const QString& pattern)
    {
        // An empty pattern means "C": the short date, plus the long time when the value is not
        // exactly midnight.
        append(pattern.isEmpty() ? QStringLiteral("C") : pattern);
        return out_;
    }

private:
    // This pads with zeros but never cuts digits, so year 2024 needs the % 100 below to give "24".
    void number(int n, int digits) { out_ += QString::number(n).rightJustified(digits, u'0'); }

    // Number of repetitions of the same character (exact case) starting at i.
    static int countRun(const QString& p, qsizetype i)
    {
        int count = 1;
        // Runs are counted by exact case, so "Mm" is two runs of one character each.
        while (i + count < p.size() && p[i + count] == p[i])
            ++count;
        return count;
    }

    // Whether the 'h' at i is followed, before the next 'h', by an am/pm marker.
    static bool uses12HourClock(const QString& p, qsizetype i)
    {
        // The scan starts after the h run. Quoted text is skipped, and the first unquoted h ends
        // the search. For example, "h:nn am/pm" is read as 12-hour and "hh:nn" as 24-hour; a lone
        // "aaaa" does not count.
        bool quoted = false;
        for (qsizetype k = i; k < p.size(); ++k) {
            const QChar c = p[k];
            if (c == u'\'' || c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u'a' || c == u'A')) {
                return startsWithNoCase(p, k, QLatin1StringView("am/pm")) ||
                       startsWithNoCase(p, k, QLatin1StringView("a/p")) ||
                       startsWithNoCase(p, k, QLatin1StringView("ampm"));
            } else if (!quoted && (c == u'h' || c == u'H')) {
                return false;
            }
        }
        return false;
    }

    void append(const QString& p)
    {
        // Nested formats (ddddd inside c, and so on) stop at two levels, as in Delphi.
        if (++level_ > 2) {
            --level_;
            return;
        }
        // lastToken tracks only letters, so in "hh:mm" the ':' is skipped and the mm follows H and
        // reads as minutes. It is local to each call, so an expanded pattern starts afresh.
        QChar lastToken;
        qsizetype i = 0;
        while (i < p.size()) {
            const QChar starter = p[i];
            QChar token = starter.toUpper();
            if (token >= u'A' && token <= u'Z') {
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            const int count = countRun(p, i);
            switch (token.unicode()) {
            case 'Y':
                // One or two y give the two-digit year (2024 gives "24"); three or more give four
                // digits.
                number(count <= 2 ? parts_.year % 100 : parts_.year, count <= 2 ? 2 : 4);
                i += count;
                break;
            case 'M':
                if (count <= 2)
                    number(parts_.month, count);
                else
                    out_ += (count == 3 ? settings_.shortMonthNames
                                        : settings_.longMonthNames).value(parts_.month - 1);
                i += count;
                break;
            case 'D':
                if (count <= 2)
                    number(parts_.day, count);
                else if (count == 3)
                    out_ += settings_.shortDayNames.value(DayOfWeek(value_) - 1);
                else if (count == 4)
                    out_ += settings_.longDayNames.value(DayOfWeek(value_) - 1);
                else
                    append(count == 5 ? settings_.shortDateFormat : settings_.longDateFormat);
                i += count;
                break;
            case 'H': {
                int h = parts_.hour;
                if (uses12HourClock(p, i + count))
                    h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                number(h, std::min(count, 2));
                i += count;
                break;
            }
            case 'N':
                number(parts_.minute, std::min(count, 2));
                i += count;
                break;
            case 'S':
                number(parts_.second, std::min(count, 2));
                i += count;
                break;
            case 'Z':
                number(parts_.millisecond, std::min(count, 3));
                i += count;
                break;
            case 'T':
                append(count == 1 ? settings_.shortTimeFormat : settings_.longTimeFormat);
                i += count;
                break;
            case 'C':
                append(settings_.shortDateFormat);
                // Milliseconds are ignored here, so 00:00:00.500 prints the date alone.
                if (parts_.hour != 0 || parts_.minute != 0 || parts_.second != 0) {
                    out_ += u' ';
                    append(settings_.longTimeFormat);
                }
                i += count;
                break;
            case 'A':
                i = appendAmPm(p, i);
                break;
            case '/':
                if (!settings_.dateSeparator.isNull())
                    out_ += settings_.dateSeparator;
                ++i;
                break;
            case ':':
                if (!settings_.timeSeparator.isNull())
                    out_ += settings_.timeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                const qsizetype end = p.indexOf(starter, i + 1);
                const qsizetype stop = end < 0 ? p.size() : end;
                out_ += p.mid(i + 1, stop - i - 1);
                // An unterminated quote takes the rest of the pattern as literal text.
                i = end < 0 ? p.size() : end + 1;
                break;
            }
            default:
                out_ += starter;
                ++i;
                break;
            }
        }
        --level_;
    }

    // Handles the letter 'a' at i; returns the index after what it consumed.
    qsizetype appendAmPm(const QString& p, qsizetype i)
    {
        const bool pm = parts_.hour >= 12;
        if (startsWithNoCase(p, i, QLatin1StringView("am/pm"))) {
            // "AM/PM" gives "AM" at offset 0 or "PM" at offset 3, in whatever case the pattern
            // used.
            out_ += p.mid(pm ? i + 3 : i, 2);  // keeps the letter case of the pattern
            return i + 5;
        }
        if (startsWithNoCase(p, i, QLatin1StringView("a/p"))) {
            out_ += p.mid(pm ? i + 2 : i, 1);
            return i + 3;
        }
        if (startsWithNoCase(p, i, QLatin1StringView("ampm"))) {
            out_ += pm ? settings_.timePMString : settings_.timeAMString;
            return i + 4;
        }
        if (startsWithNoCase(p, i, QLatin1StringView("aaaa"))) {
            out_ += settings_.longDayNames.value(DayOfWeek(value_) - 1);
            return i + 4;
        }
        if (startsWithNoCase(p, i, QLatin1StringView("aaa"))) {
            out_ += settings_.shortDayNames.value(DayOfWeek(value_) - 1);
            return i + 3;
        }
        // A lone 'a' that starts no marker is copied as it is.
        out_ += p[i];
        return i + 1;
    }

    TDateTime value_;
    const FormatSettings& settings_;
    DateParts parts_;
    QString out_;
    int level_ = 0;
};

QChar firstSeparator(const QString& qtPattern, QChar fallback)
{
    bool quoted = false;
    // The first unquoted character that is neither a letter nor a space: "dd.MM.yyyy" gives '.',
    // while "d MMMM yyyy" has none and gets the fallback.
    for (QChar c : qtPattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

}  // namespace

// Qt letters map to Delphi ones: M and L become m (month), m becomes n (minute), h and H become h,
// and AP becomes ampm; t is dropped. Other letters and quoted text are gathered into one
// double-quoted literal. For example, "h:mm AP" becomes "h:nn ampm" and "HH:mm:ss t" becomes
// "hh:nn:ss".
QString DelphiPatternFromQt(const QString& qt)
{
    QString out;
    QString literal;
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            out += u'"' + literal + u'"';
            literal.clear();
        }
    };
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt[i];
        if (c == u'\'') {
            const qsizetype end = qt.indexOf(u'\'', i + 1);
            // Two quotes in a row are Qt's quote character, kept inside the literal.
            if (end == i + 1) {
                literal += u'\'';  // '' is a quote character
                i = end;
                continue;
            }
            literal += qt.mid(i + 1, (end < 0 ? qt.size() : end) - i - 1);
            i = end < 0 ? qt.size() : end;
            continue;
        }
        if (c == u'd' || c == u'y' || c == u's') {
            flushLiteral();
            out += c;
        } else if (c == u'M' || c == u'L') {
            flushLiteral();
            out += u'm';
        } else if (c == u'm') {
            flushLiteral();
            out += u'n';
        } else if (c == u'h' || c == u'H') {
            flushLiteral();
            out += u'h';
        } else if (c == u'z') {
            flushLiteral();
            out += u'z';
        } else if (c == u'A' || c == u'a') {
            flushLiteral();
            if (i + 1 < qt.size() && (qt[i + 1] == u'P' || qt[i + 1] == u'p'))
                ++i;
            out += QStringLiteral("ampm");
        } else if (c == u't') {
            // Time zone names are not part of datecodes.
            if (!out.isEmpty() && out.back() == u' ' && literal.isEmpty())
                out.chop(1);
            if (literal.endsWith(u' '))
                literal.chop(1);
        } else if (c == u'/' || c == u':') {
            flushLiteral();
            out += c;
        } else if (c.isLetter()) {
            literal += c;
        } else {
            flushLiteral();
            out += c;
        }
    }
    flushLiteral();
    // Trimming removes spaces that were left at either end.
    return out.trimmed();
}

FormatSettings FormatSettings::fromLocale(const QLocale& locale)
{
    FormatSettings s;
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    const QString longTime = locale.timeFormat(QLocale::LongFormat);
    s.dateSeparator = firstSeparator(shortDate, u'/');
    s.timeSeparator = firstSeparator(shortTime, u':');
    // Separators become "/" and ":" so that they follow the settings, as in Delphi.
    auto withSeparators = [](QString pattern, QChar date, QChar time) {
        QString out = DelphiPatternFromQt(pattern);
        bool quoted = false;
        // Characters that are already '/' or ':' are left alone, and quoted text is never touched.
        // For example, "dd.mm.yyyy" becomes "dd/mm/yyyy", which prints with the '.' in
        // dateSeparator again.
        for (QChar& c : out) {
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && c == date && date != u'/' && date != u':')
                c = u'/';
            else if (!quoted && c == time && time != u':' && time != u'/')
                c = u':';
        }
        return out;
    };
    s.shortDateFormat = withSeparators(shortDate, s.dateSeparator, QChar());
    // The long date pattern keeps its separators as they are, so a '/' in it still prints
    // dateSeparator.
    s.longDateFormat = DelphiPatternFromQt(longDate);
    s.shortTimeFormat = withSeparators(shortTime, QChar(), s.timeSeparator);
    s.longTimeFormat = withSeparators(longTime, QChar(), s.timeSeparator);
    s.timeAMString = locale.amText();
    s.timePMString = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        s.shortMonthNames << locale.monthName(m, QLocale::ShortFormat);
        s.longMonthNames << locale.monthName(m, QLocale::LongFormat);
    }
    // QLocale numbers days Monday = 1 ... Sunday = 7; the lists start on Sunday.
    for (int d : {7, 1, 2, 3, 4, 5, 6}) {
        s.shortDayNames << locale.dayName(d, QLocale::ShortFormat);
        s.longDayNames << locale.dayName(d, QLocale::LongFormat);
    }
    return s;
}

const FormatSettings& FormatSettings::system()
{
    // The settings are built once on the first call; later changes to the system locale are not
    // seen.
    static const FormatSettings settings = fromLocale(QLocale::system());
    return settings;
}

QString FormatDateTime(const QString& pattern, TDateTime value, const FormatSettings& settings)
{
    return Formatter(value, settings).run(pattern);
}

}  // namespace ts
