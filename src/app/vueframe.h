#pragma once
// The video view frame: the preview's picture at its display aspect, the position slider
// above it, the position label under it, the inlay placement sliders, and the notice that
// replaces the picture when a video cannot be shown. While a current file exists a timer
// collects, every 40 ms, what the preview shows (datecode, timecode, sound, position) into a
// display record and hands it to the main window, queued.
//
// The frame drives the preview player it is given (Tviewdm) and never builds graphs itself.
// Main thread only.

#include "app/videowindow.h"
#include "filters/dv_scenedetect.h"
#include "graphs/avifichier.h"

#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QWidget>

namespace ts {

class TLinkEdit;
class Tviewdm;

// What the frame reports on every tick.
struct TDisplayRecord {
    QString Datecode;
    QString Timecode;
    int SliderPosition = -1;  // -1: leave the slider where it is
    QString Position;
    QString Audio;
    QString AudioRate;
    QString Picture;
};

// The position label's text: frames "h:mm:ss:ff" when `frameRate` is not 0, else 100-ns
// units "h:mm:ss:mmm".
QString PositionText(int64_t position, double frameRate);
// The sound of a DV frame: "48000Hz 16Bits stereo", "N/A" for channel code 0.
QString FrameAudioText(const TDVFrameInfo& info);
// "PCM 192000 bytes/s", or empty when the rate is below 8.
QString FrameAudioRateText(const TDVFrameInfo& info);
// The point size of the position label for a frame `width` pixels wide.
int TimeStampFontSize(int width);
// The notice of `code` (1..9) in mark-up, for the file `path` with the codec `codec`.
QString NoticeText(int code, const QString& path, const QString& codec);

class TVueFrame : public QWidget {
    Q_OBJECT

public:
    TVueFrame(Tviewdm& viewdm, QWidget* parent = nullptr);
    ~TVueFrame() override;

    TVideoSource* Source() const { return source_; }
    TVideoCanvas* vw() const { return vw_; }
    QSlider* tb() const { return tb_; }
    QLabel* labTimeStamp() const { return labTimeStamp_; }
    QSlider* incrustHorz() const { return incrustHorz_; }
    QSlider* incrustVert() const { return incrustVert_; }
    TLinkEdit* rxVue() const { return rxVue_; }
    QTimer& timer1() { return timer1_; }

    // The file shown and its display size (picture width x display height); none: no file.
    void SetCurrentFile(const TaviFichierPtr& file, int displayWidth, int displayHeight);
    const TaviFichierPtr& CurrentFile() const { return file_; }
    QSize DisplaySize() const { return displaySize_; }
    void SetDisplaySize(int width, int height);

    void ShowNotice(int code);
    void ShowNoticeWithSlider(int code);
    void ShowVideo();
    void LayoutVideo();
    bool NoticeShown() const;
    int NoticeCode() const { return notice_; }

    // Step handlers; each ends with one tick.
    void StepFrame(int direction);
    void StepSecond(int direction);
    void StepMinute(int direction);
    void GoStart();
    void GoEnd();
    void GoTo(int64_t position);
    // Collects the display record now and emits it.
    void Tick();
    // The record of the frame shown now.
    TDisplayRecord CollectRecord() const;

    // The datecode display format (waFormatAfficherDatecode).
    QString DatecodeFormat = QStringLiteral(" ddddd tt");

signals:
    void displayRecord(const ts::TDisplayRecord& record);
    void shapeClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sliderChanged(int value);
    void step(int64_t frames, int64_t time);

    Tviewdm& viewdm_;
    TVideoSource* source_;
    QWidget* Panel1_;
    TVideoCanvas* vw_;
    QSlider* tb_;
    QLabel* labTimeStamp_;
    QSlider* incrustHorz_;
    QSlider* incrustVert_;
    QWidget* Shape1_;
    TLinkEdit* rxVue_;
    QTimer timer1_;
    TaviFichierPtr file_;
    QSize displaySize_;
    int notice_ = 0;
    bool settingSlider_ = false;
};

}  // namespace ts

Q_DECLARE_METATYPE(ts::TDisplayRecord)
