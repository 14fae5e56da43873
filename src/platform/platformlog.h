#pragma once
// The logging category of the media graph, silent by default; switch it on with
// QT_LOGGING_RULES="tapestamp.platform.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
