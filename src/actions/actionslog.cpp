/*
 * Defines the actions logging category, showing only warnings by default.
 */
#include "actions/actionslog.h"

Q_LOGGING_CATEGORY(lcActions, "tapestamp.actions", QtWarningMsg)
