// The whole-file reader: what it finds in DV files of both types and in other files, and
// what it leaves in the summary when a file has less.

#include "graphs/dmlist.h"
#include "graphs_support.h"

#include "base/datetime.h"
#include "media/avipatch.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace ts::test {
namespace {

constexpr FourCC Dvsd = MakeFourCC("dvsd");

DvStreamBuilder wideStream(int frames = 10)
{
    DvStreamBuilder stream(DvPal);
    stream.format().displaySelect = DisplaySelect16x9;
    stream.setTimecode(DvTimecode{1, 2, 3, 4});
    stream.recording({2005, 1, 12, 14, 3, 7}, frames);
    return stream;
}

TDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    TDateTime value = 0;
    TryEncodeDateTime({y, mo, d, h, mi, s, 0}, value);
    return value;
}

TEST(DmList, DvType2)
{
    const TempFile file = makeDvAvi(DvAviType::Type2, wideStream());
    ASSERT_TRUE(TdmList::Instance().Open(file.path()));
    const TMediaSummary& s = MediaSummary();
    EXPECT_EQ(s.StreamCount, 2);
    EXPECT_TRUE(s.VideoFound);
    EXPECT_TRUE(s.AudioFound);
    EXPECT_FALSE(s.InterleavedFound);
    EXPECT_TRUE(s.DVFound);
    EXPECT_EQ(s.Video().bmi.compression, Dvsd);
    EXPECT_EQ(s.Video().bmi.width, 720);
    EXPECT_EQ(s.Video().avgTimePerFrame, 400000);
    EXPECT_EQ(s.Audio().samplesPerSec, 48000u);
    EXPECT_EQ(s.Audio().channels, 2);
    EXPECT_EQ(s.VideoDuration, 4000000);
    EXPECT_EQ(s.AudioDuration, 4000000);
    EXPECT_TRUE(s.DateValid);
    EXPECT_DOUBLE_EQ(s.RecordedAt, at(2005, 1, 12, 14, 3, 7));
    EXPECT_TRUE(s.TimecodeValid);
    EXPECT_EQ(s.Timecode, (TDVTimecode{1, 2, 3, 4}));
    EXPECT_TRUE(s.Wide);
}

TEST(DmList, DvType1IsSplitIntoVideoAndAudio)
{
    DvStreamBuilder stream = wideStream(12);
    const TempFile file = makeDvAvi(DvAviType::Type1, stream);
    ASSERT_TRUE(TdmList::Instance().Open(file.path()));
    const TMediaSummary& s = MediaSummary();
    EXPECT_EQ(s.StreamCount, 1);
    EXPECT_TRUE(s.InterleavedFound);
    EXPECT_TRUE(s.DVFound);
    EXPECT_NE(s.Dv().vauxSrc & 0x200000, 0u);  // 50 Hz
    EXPECT_TRUE(s.VideoFound);
    EXPECT_EQ(s.Video().bmi.compression, Dvsd);
    EXPECT_EQ(s.Video().bmi.height, 576);
    EXPECT_TRUE(s.AudioFound);
    EXPECT_EQ(s.Audio().bitsPerSample, 16);
    EXPECT_EQ(s.VideoDuration, 4800000);
    EXPECT_EQ(s.AudioDuration, s.VideoDuration);
    EXPECT_TRUE(s.DateValid);
    EXPECT_EQ(s.Timecode, (TDVTimecode{1, 2, 3, 4}));
}

// Only the first stream of a kind counts: the second sound pair of a four-channel recording
// (type 1: a second DV splitter output; type 2: a second PCM stream) is left out.
TEST(DmList, OnlyTheFirstAudioStreamCounts)
{
    DvStreamBuilder stream(DvPal);
    stream.format().audio = DvAudioSpec{32000, 12, DvAudioChannels::FourChannels};
    stream.recording({2006, 6, 6, 6, 6, 6}, 4);
    AviBuildOptions two;
    two.audioPairs = 2;
    const TempFile type2 = makeDvAvi(DvAviType::Type2, stream, two);
    ASSERT_TRUE(TdmList::Instance().Open(type2.path()));
    EXPECT_EQ(MediaSummary().StreamCount, 3);
    EXPECT_TRUE(MediaSummary().AudioFound);
    EXPECT_EQ(MediaSummary().Audio().samplesPerSec, 32000u);
    EXPECT_EQ(MediaSummary().Audio().channels, 2);

    const TempFile type1 = makeDvAvi(DvAviType::Type1, stream);
    ASSERT_TRUE(TdmList::Instance().Open(type1.path()));
    EXPECT_EQ(MediaSummary().StreamCount, 1);
    EXPECT_EQ(MediaSummary().Audio().channels, 2);
    EXPECT_EQ(MediaSummary().Audio().samplesPerSec, 32000u);
}

// A video the detector refuses is probed all the same; the first-frame fields are those of
// the file before, which the reader of the summary ignores without DVFound.
TEST(DmList, VideoTheDetectorRefuses)
{
    const TempFile dv = makeDvAvi(DvAviType::Type2, wideStream());
    const TempFile other = makeDvAvi(DvAviType::Type2, wideStream());
    ASSERT_TRUE(MakeOtherVideo(other.path()));
    ASSERT_TRUE(TdmList::Instance().Open(dv.path()));
    ASSERT_TRUE(TdmList::Instance().Open(other.path()));
    const TMediaSummary& s = MediaSummary();
    EXPECT_FALSE(s.DVFound);
    EXPECT_TRUE(s.VideoFound);
    EXPECT_EQ(s.Video().bmi.compression, MakeFourCC("xxxx"));
    EXPECT_TRUE(s.AudioFound);
    EXPECT_TRUE(s.DateValid);  // left from the DV file
}

TEST(DmList, FilesWithoutStreams)
{
    QTemporaryDir dir;
    const TempFile dv = makeDvAvi(DvAviType::Type1, wideStream());
    ASSERT_TRUE(TdmList::Instance().Open(dv.path()));

    // Cannot be loaded: false, and nothing found.
    EXPECT_FALSE(TdmList::Instance().Open(dir.filePath("missing.avi")));
    const TMediaSummary& s = MediaSummary();
    EXPECT_FALSE(s.VideoFound || s.AudioFound || s.InterleavedFound || s.DVFound);
    EXPECT_EQ(s.VideoDuration, 0);
    EXPECT_EQ(s.AudioDuration, 0);
    // The reason names the file; a success after it clears it.
    EXPECT_TRUE(TdmList::Instance().ErrorText().contains(dir.filePath("missing.avi")))
        << TdmList::Instance().ErrorText().toStdString();
    ASSERT_TRUE(TdmList::Instance().Open(dv.path()));
    EXPECT_TRUE(TdmList::Instance().ErrorText().isEmpty());

    // Loaded, but nothing the splitter can parse: every (no) stream probed.
    QFile text(dir.filePath("text.avi"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    EXPECT_TRUE(TdmList::Instance().Open(text.fileName()));
    EXPECT_EQ(s.StreamCount, 0);
    EXPECT_FALSE(s.VideoFound || s.AudioFound || s.DVFound);
}

// The reader runs on whatever thread builds a record, without an event loop there.
TEST(DmList, OpensOnThreadsWithoutEventLoop)
{
    const TempFile file = makeDvAvi(DvAviType::Type1, wideStream(3));
    for (int round = 0; round < 3; ++round) {
        bool opened = false;
        std::thread worker([&] { opened = TdmList::Instance().Open(file.path()); });
        worker.join();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(MediaSummary().DVFound);
    }
}

}  // namespace
}  // namespace ts::test
