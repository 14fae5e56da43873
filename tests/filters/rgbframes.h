#pragma once
// What the tests of the picture filters (inlay, deinterlacing) add to the shared test
// pictures of support/rgbpictures.h: the QGuiApplication that text drawing needs, and the
// view of a test picture that the deinterlacing procedure takes.

#include "filters/deinterlace.h"

#include "support/rgbpictures.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ts::test {

// Text drawing needs a QGuiApplication; one for the whole test program, made by the first
// test that needs it, on the offscreen platform (no display needed).
inline void EnsureGuiApplication()
{
    if (QCoreApplication::instance()) {
        ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr)
            << "a QCoreApplication was made first; text drawing needs a QGuiApplication";
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "filters_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// The picture of `frame`, top row first, as the deinterlacing procedure takes it.
inline TRgbPicture PictureOf(RgbFrame& frame)
{
    const std::ptrdiff_t stride = frame.layout.bottomUp ? -std::ptrdiff_t(frame.layout.stride[0]) : frame.layout.stride[0];
    return {frame.row(0), stride, frame.layout.width, frame.layout.height};
}

}  // namespace ts::test
