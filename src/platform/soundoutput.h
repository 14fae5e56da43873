#pragma once
// The system's sound output as the audio renderer sees it.
//
// The platform itself plays nothing: a program that plays sound (the desktop program's
// preview) links tapestamp_sound and calls InstallQtSoundOutput() (sound/qtsoundoutput.h)
// once at start, before any graph runs. Every other program (the command-line tool, the
// tests) leaves Qt Multimedia and the sound server's libraries unloaded, and its audio
// renderers behave as on a machine without sound: they consume their sound silently.
//
// Threads: the renderer calls Open and every SoundDevice function from the graph's
// controlling thread, but Write (and Wake) from its streaming thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace ts {

struct WaveFormatEx;
class SlavedClock;

// An open output playing one stream of 16-bit PCM, paused at first.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Appends the bytes to what the device plays, waiting while its buffer is full and
    // `mayWait()` holds.
    virtual void Write(const uint8_t* data, int64_t size, const std::function<bool()>& mayWait) = 0;
    // Wakes a Write that waits, to look at `mayWait()` again.
    virtual void Wake() = 0;
    virtual void Resume() = 0;
    virtual void Suspend() = 0;
    // Drops what waits in the buffer and in the device; plays on when `running`.
    virtual void Drop(bool running) = 0;
    virtual void SetVolume(double volume) = 0;
};

struct SoundOutput {
    // True when the system has a sound output now.
    bool (*DefaultOutputExists)();
    // The default output opened for the format, its buffer holding `bufferMs` of sound and
    // `clock` following what it has played; null when it refuses.
    std::unique_ptr<SoundDevice> (*Open)(const WaveFormatEx& format, double volume, SlavedClock& clock, int bufferMs);
};

// Installs the output every audio renderer created afterwards uses (null: none). The output
// must live until the end of the program.
void SetSoundOutput(const SoundOutput* output);

}  // namespace ts
