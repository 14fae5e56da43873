// The comma text of lists and the script's text of numbers, apart from the actions so that a
// program reading stored settings takes in no QAction (Qt's GUI library).

#include "actions/uscriptaction.h"

#include <QLocale>

namespace ts {

QString ScriptFloatText(double value)
{
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

QStringList SplitCommaText(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    auto blank = [&](qsizetype i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= u' '; };
    qsizetype p = 0;
    while (blank(p))
        ++p;
    while (p < n && text[p] != QChar(0)) {
        QString item;
        if (text[p] == u'"') {
            ++p;
            while (p < n) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > u' ' && text[p] != u',')
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        while (blank(p))
            ++p;
        if (p < n && text[p] == u',') {
            if (p + 1 >= n)
                items << QString();  // a comma at the very end ends an empty item
            do
                ++p;
            while (blank(p));
        }
    }
    return items;
}

QString JoinCommaText(const QStringList& items)
{
    QStringList parts;
    for (const QString& item : items) {
        bool plain = !item.isEmpty();
        for (const QChar c : item)
            if (c.unicode() <= u' ' || c == u',' || c == u'"')
                plain = false;
        parts << (plain ? item : u'"' + QString(item).replace(u'"', QStringLiteral("\"\"")) + u'"');
    }
    return parts.join(u',');
}

}  // namespace ts
