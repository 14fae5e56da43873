#pragma once
// The logging category of the scene files, silent by default; switch it on with
// QT_LOGGING_RULES="tapestamp.scenes.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScenes)
