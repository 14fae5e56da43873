/*
 * Defines the category; only critical messages show unless logging rules enable more.
 */
#include "platform/platformlog.h"

Q_LOGGING_CATEGORY(lcPlatform, "tapestamp.platform", QtCriticalMsg)
