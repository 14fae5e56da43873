// Feeds arbitrary bytes to the playlist reader, and to the readers of clipboard and drop
// data and of file name masks. Beside memory safety it checks what the reader promises:
// entries are trimmed, never comments, never span lines, and a playlist written from them
// reads back the same.

#include "filelist/fichierlistbox.h"
#include "filelist/playlist.h"
#include "filelist/threadopen.h"

#include <QByteArray>
#include <QMimeData>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const QStringList entries = PlayListEntries(DecodePlayListText(bytes));
    for (const QString& entry : entries) {
        Check(!entry.isEmpty());
        Check(entry.front().unicode() > 0x20 && entry.back().unicode() > 0x20);
        Check(!entry.startsWith(u'#'));
        Check(!entry.contains(u'\r') && !entry.contains(u'\n'));
    }
    Check(PlayListEntries(DecodePlayListText(EncodePlayListText(entries))) == entries);

    // Clipboard and drop data as the file managers put it.
    QMimeData mime;
    mime.setData(QStringLiteral("x-special/gnome-copied-files"), bytes);
    TAbstractFichierListBox::LocalFilesOf(&mime);
    mime.setData(QStringLiteral("text/uri-list"), bytes);
    TAbstractFichierListBox::LocalFilesOf(&mime);

    // A mask and a name, split at the first zero byte, short enough to stay quick.
    const qsizetype split = bytes.indexOf('\0');
    if (split >= 0 && split <= 256 && size - std::size_t(split) <= 257) {
        const QString mask = QString::fromUtf8(bytes.left(split));
        const QString name = QString::fromUtf8(bytes.mid(split + 1));
        const bool matches = TThreadOpen::MaskMatches(mask, name);
        if (!mask.contains(u'*') && !mask.contains(u'?'))
            Check(matches == (mask == name));
    }
    return 0;
}
