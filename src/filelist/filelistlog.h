#pragma once
// The logging category of the file list, silent by default; switch it on with
// QT_LOGGING_RULES="tapestamp.filelist.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFileList)
