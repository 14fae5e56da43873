#pragma once
// The logging category of actions and preferences, silent by default but for warnings;
// switch it on with QT_LOGGING_RULES="tapestamp.actions.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcActions)
