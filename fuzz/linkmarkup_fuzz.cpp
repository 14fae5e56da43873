// Feeds arbitrary text (the bytes as UTF-16 code units) to the mark-up parser. Beside
// memory safety it checks the layout's promises: runs lie inside the text in order and
// never cover a line break, there is one alignment per line, links lie inside the text.

#include "ui/linkmarkup.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString markup(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const TLinkLayout layout = LayoutLinkMarkup(markup, TLinkDefaults{});
    const int length = int(layout.Text.size());
    int end = 0;
    for (const TLinkRun& run : layout.Runs) {
        Check(run.Start >= end && run.Length > 0 && run.Start + run.Length <= length);
        for (const QChar c : layout.Text.mid(run.Start, run.Length))
            Check(c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator);
        end = run.Start + run.Length;
    }
    Check(qsizetype(layout.Alignments.size()) == layout.Text.count(u'\n') + 1);
    for (const TLinkSpan& span : layout.Links)
        Check(span.Start >= 0 && span.Start < span.End && span.End <= length);
    Check(layout.PlainText().size() == length + layout.Text.count(u'\n'));
    return 0;
}
