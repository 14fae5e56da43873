#pragma once
// The times and flags of a sample, kept apart from its buffer: what a codec filter remembers
// of an input sample until the output that stands for it is ready (decoders that hold
// pictures back, converters that split or join buffers).

#include "platform/mediasample.h"

#include <cstdint>

namespace ts {

struct SampleTiming {
    bool hasTime = false;
    int64_t start = 0, stop = 0;
    bool hasMediaTime = false;
    int64_t mediaStart = 0, mediaStop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;

    static SampleTiming Of(const MediaSample& sample)
    {
        SampleTiming t;
        t.hasTime = sample.GetTime(&t.start, &t.stop) == S_OK;
        t.hasMediaTime = sample.GetMediaTime(&t.mediaStart, &t.mediaStop) == S_OK;
        t.syncPoint = sample.IsSyncPoint();
        t.discontinuity = sample.IsDiscontinuity();
        t.preroll = sample.IsPreroll();
        return t;
    }

    void ApplyTo(MediaSample& sample) const
    {
        if (hasTime)
            sample.SetTime(start, stop);
        else
            sample.ClearTime();
        if (hasMediaTime)
            sample.SetMediaTime(mediaStart, mediaStop);
        else
            sample.ClearMediaTime();
        sample.SetSyncPoint(syncPoint);
        sample.SetDiscontinuity(discontinuity);
        sample.SetPreroll(preroll);
    }
};

}  // namespace ts
