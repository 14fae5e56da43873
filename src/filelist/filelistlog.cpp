/*
 * Defines the file list's logging category; only critical messages pass by default.
 */
#include "filelist/filelistlog.h"

Q_LOGGING_CATEGORY(lcFileList, "tapestamp.filelist", QtCriticalMsg)
