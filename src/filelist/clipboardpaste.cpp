// Pasting from the clipboard, apart from the rest of the list box: the clipboard is Qt's
// GUI library's, which a program that never pastes (the command-line tool) need not load.

#include "filelist/fichierlistbox.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ts {

void TAbstractFichierListBox::PasteFiles()
{
    // The clipboard belongs to the GUI thread of a QGuiApplication.
    const QMimeData* data = nullptr;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        data = QGuiApplication::clipboard()->mimeData();
    PasteFiles(data);
}

}  // namespace ts
