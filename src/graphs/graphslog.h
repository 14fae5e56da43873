#pragma once
// The logging category of the graph modules, silent by default; switch it on with
// QT_LOGGING_RULES="tapestamp.graphs.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcGraphs)
