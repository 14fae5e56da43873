/*
 * Defines the scenes logging category; by default only critical messages pass.
 */
#include "scenes/sceneslog.h"

Q_LOGGING_CATEGORY(lcScenes, "tapestamp.scenes", QtCriticalMsg)
