#pragma once
// Fixtures for the codec filters: running a graph to its end, picture comparison and the
// ffmpeg command-line tool as an independent oracle. The source of given buffers and the
// renderer that keeps copies come from support/rgbpictures.h.

#include "platform/filtergraph.h"

#include "support/rgbpictures.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace ts::test {

// Runs the graph until every renderer has its end of stream, then stops it.
inline void RunToEnd(FilterGraph& graph, int timeoutMs = 60000)
{
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(graph.waitForCompletion(timeoutMs));
    QString message;
    EXPECT_EQ(graph.StreamError(&message), S_OK) << message.toStdString();
    EXPECT_EQ(graph.Stop(), S_OK);
}

inline bool HaveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs ffmpeg quietly with `args`; its standard output, or an empty array when it failed.
inline QByteArray RunFfmpeg(QStringList args, const QByteArray& input = {})
{
    args.prepend(QStringLiteral("error"));
    args.prepend(QStringLiteral("-v"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!input.isEmpty()) {
        ffmpeg.write(input);
        ffmpeg.closeWriteChannel();
    }
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << ffmpeg.readAllStandardError().toStdString();
        return {};
    }
    return ffmpeg.readAllStandardOutput();
}

// Peak signal-to-noise ratio of two byte pictures of the same size, in dB.
inline double Psnr(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The rows of a picture in the other order (top-down <-> bottom-up).
inline QByteArray FlipRows(const QByteArray& picture, int stride)
{
    QByteArray flipped(picture.size(), '\0');
    const int rows = int(picture.size() / stride);
    for (int y = 0; y < rows; ++y)
        std::memcpy(flipped.data() + qsizetype(y) * stride, picture.constData() + qsizetype(rows - 1 - y) * stride,
                    std::size_t(stride));
    return flipped;
}

}  // namespace ts::test
