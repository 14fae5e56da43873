/*
 * Defines lcGraphs, which lets through only critical messages until logging rules enable more.
 */
#include "graphs/graphslog.h"

Q_LOGGING_CATEGORY(lcGraphs, "tapestamp.graphs", QtCriticalMsg)
