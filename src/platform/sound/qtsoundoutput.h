#pragma once
// The sound output through Qt Multimedia (QAudioSink on the default device), for the
// programs that play sound: see platform/soundoutput.h.

#include "platform/soundoutput.h"

namespace ts {

void InstallQtSoundOutput();

}  // namespace ts
