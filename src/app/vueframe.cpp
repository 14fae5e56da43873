/*
 * Builds and drives the video view frame around the preview player. Free helpers turn positions,
 * DV sound and notice codes into text, and TVueFrame lays out the canvas, black panel, notice
 * editor, sliders and time label around one centred picture rectangle. ShowNotice,
 * ShowNoticeWithSlider and ShowVideo switch which widgets are visible, and each ends in
 * LayoutVideo, so the geometry follows the current file's display size. Moving the slider seeks
 * through Tviewdm; slider updates coming back from Tviewdm set settingSlider_ so they do not seek
 * again. While a file is set and the timer runs, Tick emits a fresh TDisplayRecord every 40 ms,
 * and the step and go-to handlers seek and then tick once.
 */
#include "app/vueframe.h"

#include "base/formatdatetime.h"
#include "graphs/viewdm.h"
#include "ui/linkedit.h"
#include "ui/readablecolour.h"

#include <QFrame>
#include <QMouseEvent>
#include <QResizeEvent>

#include <cmath>

namespace ts {

// With a frame rate, p counts frames: s is the whole seconds and ff the frames left over. For
// example, p = 3753 at 25 fps gives s = 150 and ff = 3, so "0:02:30:03". Without a rate, p is in
// 100-ns units, so a second is 10000000 and a millisecond 10000. For example, p = 15012340000
// gives s = 1501 and ms = 234, so "0:25:01:234". Hours do not wrap at 24.
QString PositionText(int64_t p, double f)
{
    if (f != 0) {
        // The division is done in doubles and truncated, so fractional rates such as 29.97 still
        // split into whole seconds and a whole leftover frame count.
        const int64_t s = int64_t(std::trunc(double(p) / f));
        const int64_t ff = int64_t(std::trunc(double(p) - double(s) * f));
        return QString::asprintf("%d:%.2d:%.2d:%.2d", int(s / 3600), int((s / 60) % 60), int(s % 60), int(ff));
    }
    const int64_t s = p / 10000000;
    const int64_t ms = (p % 10000000) / 10000;
    return QString::asprintf("%d:%.2d:%.2d:%.3d", int(s / 3600), int((s / 60) % 60), int(s % 60), int(ms));
}

QString FrameAudioText(const TDVFrameInfo& info)
{
    QString text = QString::number(info.SampleRate) + QStringLiteral("Hz ") + QString::number(info.Quantization)
        + QStringLiteral("Bits");
    // Channel code 0 returns "N/A" without the rate text, codes 1 to 4 append a channel word to
    // it, and any other code returns the rate and bits alone.
    switch (info.Channels) {
    case 0: return QStringLiteral("N/A");
    case 1: return text + QStringLiteral(" mono");
    case 2: return text + QStringLiteral(" stereo");
    case 3: return text + QStringLiteral(" 3 ") + QStringLiteral(" channels");
    case 4: return text + QStringLiteral(" stereo") + QStringLiteral("(2x)");
    default: return text;
    }
}

QString FrameAudioRateText(const TDVFrameInfo& info)
{
    // Bytes per second are rate × channels × bits / 8; for example, 48000 × 2 × 16 / 8 = 192000.
    // The product is taken in 64 bits. A zero channel count or sample size gives 0, and so an
    // empty string.
    const int64_t rate = int64_t(info.SampleRate) * info.Channels * info.Quantization / 8;
    return rate >= 8 ? QStringLiteral("PCM %1 bytes/s").arg(rate) : QString();
}

int TimeStampFontSize(int width)
{
    // A fixed 10 points up to 500 pixels, then one point per 48 pixels. The size only starts
    // growing at 528 pixels, and 960 pixels gives 20.
    return width <= 500 ? 10 : width / 48;
}

// Codes 1 to 5 name the lower-cased path, codes 6 to 8 name the codec that has no decoder, and
// code 9 names only the file name. Code 0 or any unknown code returns the heading alone.
QString NoticeText(int code, const QString& path, const QString& codec)
{
    const QString head = QStringLiteral("<br><br><br><b><i><SIZE 14>Video not available</size></i></b><br><br>");
    const QString file = QStringLiteral("The file<br><br><b><color blue>") + path.toLower() + QStringLiteral("</color></b>");
    const QString noDecoder =
        QStringLiteral("There is no directshow filter on your system that can decompress the<br><B><COLOR BLUE>codec ")
        + codec;
    switch (code) {
    case 1: return head + file + QStringLiteral("<br>is not found.");
    case 2:
        return head + file + QStringLiteral("<br><br>seems to have a non standard DV codec.<br>")
            + QStringLiteral("To show the video, try to change the codec \"%1\" to \"dvsd\".").arg(codec);
    case 3: return head + file + QStringLiteral("<br><br>has only audio streams");
    case 4: return head + file + QStringLiteral("<br><br>seems not to be a correct AVI file.");
    case 5: return head + file + QStringLiteral("<br><br>seems not to be a correct DV file.");
    case 6: return head + noDecoder + QStringLiteral("</COLOR></B><br><br><i>You can play the Audio</i>");
    case 7: return head + noDecoder + QStringLiteral("</COLOR></B><br><br><i>Unknown audio</i>");
    case 8: return head + noDecoder + QStringLiteral("</COLOR></B><br><br><i>No Audio</i>");
    case 9:
        return head + QStringLiteral("Temporary break of the video<br>to execute a command<br><br><b><color blue>")
            + QFileInfo(path).fileName().toLower() + QStringLiteral("</color></b>");
    default: return head;
    }
}

// source_ is created in the initialiser list because vw_ is built from it below.
TVueFrame::TVueFrame(Tviewdm& viewdm, QWidget* parent)
    : QWidget(parent), viewdm_(viewdm), source_(new TVideoSource(this))
{
    setObjectName(QStringLiteral("VueFrame"));
    setAutoFillBackground(true);
    // The frame takes keyboard focus, while the slider is set to NoFocus below, so arrow keys
    // reach the frame rather than the slider.
    setFocusPolicy(Qt::StrongFocus);

    Panel1_ = new QWidget(this);
    Panel1_->setObjectName(QStringLiteral("Panel1"));
    Panel1_->setAutoFillBackground(true);
    QPalette black = Panel1_->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel1_->setPalette(black);

    vw_ = new TVideoCanvas(source_, this);
    vw_->setObjectName(QStringLiteral("vw"));

    rxVue_ = new TLinkEdit(this);
    rxVue_->setObjectName(QStringLiteral("rxVue"));
    rxVue_->Alignment = Qt::AlignHCenter;
    rxVue_->setReadOnly(true);
    rxVue_->setCursorWidth(0);
    rxVue_->hide();

    tb_ = new QSlider(Qt::Horizontal, this);
    tb_->setObjectName(QStringLiteral("tb"));
    tb_->setRange(0, Tviewdm::SliderMaximum);
    tb_->setToolTip(QStringLiteral("Trackbar to navigate through the video.\nOne may also use the arrow keys from the keyboard\n"
                                   "as well as F8 and F9 to change the scene."));
    tb_->setFocusPolicy(Qt::NoFocus);

    labTimeStamp_ = new QLabel(this);
    labTimeStamp_->setObjectName(QStringLiteral("labTimeStamp"));
    labTimeStamp_->setAlignment(Qt::AlignCenter);
    SetReadableColour(labTimeStamp_, QPalette::WindowText, QColor(0x00, 0x00, 0x80));

    incrustHorz_ = new QSlider(Qt::Horizontal, this);
    incrustHorz_->setObjectName(QStringLiteral("incrustHorz"));
    incrustHorz_->setRange(0, 1000);
    incrustHorz_->setPageStep(100);
    incrustHorz_->hide();
    incrustVert_ = new QSlider(Qt::Vertical, this);
    incrustVert_->setObjectName(QStringLiteral("incrustVert"));
    incrustVert_->setRange(0, 1000);
    incrustVert_->setPageStep(100);
    incrustVert_->hide();

    auto* shape = new QFrame(this);
    shape->setFrameShape(QFrame::Box);
    shape->setAutoFillBackground(true);
    QPalette shapeColours = shape->palette();
    shapeColours.setColor(QPalette::Window, palette().color(QPalette::Button));
    shapeColours.setColor(QPalette::WindowText, palette().color(QPalette::Mid));
    shape->setPalette(shapeColours);
    Shape1_ = shape;
    Shape1_->setObjectName(QStringLiteral("Shape1"));
    Shape1_->setFixedSize(20, 20);
    Shape1_->setCursor(Qt::PointingHandCursor);
    Shape1_->setToolTip(QStringLiteral("Click on this corner to display or hide\nthe sliders for setting the position of inlay."));
    // The filter routes mouse releases on this corner box to eventFilter, which turns them into
    // shapeClicked.
    Shape1_->installEventFilter(this);

    timer1_.setInterval(40);
    connect(&timer1_, &QTimer::timeout, this, &TVueFrame::Tick);
    connect(tb_, &QSlider::valueChanged, this, &TVueFrame::sliderChanged);
    // The timer stops while the user drags the slider. On release it restarts only when a file is
    // set, so no ticks run without a file.
    connect(tb_, &QSlider::sliderPressed, &timer1_, &QTimer::stop);
    connect(tb_, &QSlider::sliderReleased, this, [this] {
        if (file_)
            timer1_.start();
    });
    connect(&viewdm_, &Tviewdm::sliderPositionChanged, this, [this](int value) {
        // The flag tells sliderChanged that this value came from the player itself, so it must not
        // be turned back into a seek.
        settingSlider_ = true;
        tb_->setValue(value);
        settingSlider_ = false;
    });
    // The frame starts with the black panel alone, no notice text, and the slider, label and
    // corner box hidden.
    ShowNotice(0);
}

TVueFrame::~TVueFrame() = default;

void TVueFrame::SetCurrentFile(const TaviFichierPtr& file, int displayWidth, int displayHeight)
{
    file_ = file;
    displaySize_ = QSize(displayWidth, displayHeight);
    // Clearing the file stops the ticks; setting one does not start them. ShowVideo,
    // ShowNoticeWithSlider or a slider move starts them.
    if (!file_)
        timer1_.stop();
    LayoutVideo();
}

void TVueFrame::SetDisplaySize(int width, int height)
{
    displaySize_ = QSize(width, height);
    LayoutVideo();
}

bool TVueFrame::NoticeShown() const
{
    // isHidden rather than isVisible, so the answer does not depend on whether the frame itself is
    // on screen yet.
    return notice_ > 0 && !rxVue_->isHidden();
}

void TVueFrame::ShowNotice(int code)
{
    notice_ = code;
    // Code 0: no notice, the black panel alone (no file to show).
    if (code > 0)
        rxVue_->SetRichText(NoticeText(code, file_ ? file_->FileName : QString(), file_ ? file_->Codec : QString()));
    // The picture is dropped so that a later ShowVideo does not show a frame from before the
    // notice. The tick timer is left running as it is.
    source_->Clear();
    vw_->hide();
    Panel1_->show();
    Panel1_->raise();
    // Code 0 leaves only the black panel in the picture rectangle.
    rxVue_->setVisible(code > 0);
    rxVue_->raise();
    tb_->hide();
    labTimeStamp_->hide();
    Shape1_->hide();
    LayoutVideo();
}

void TVueFrame::ShowNoticeWithSlider(int code)
{
    // ShowNotice hides the slider and label, so they are shown again after it; the position stays
    // live while the notice covers the picture.
    ShowNotice(code);
    tb_->show();
    labTimeStamp_->show();
    if (file_)
        timer1_.start();
}

void TVueFrame::ShowVideo()
{
    notice_ = 0;
    rxVue_->hide();
    vw_->show();
    vw_->raise();
    Shape1_->show();
    Shape1_->raise();
    tb_->show();
    labTimeStamp_->show();
    if (file_)
        timer1_.start();
    LayoutVideo();
}

void TVueFrame::LayoutVideo()
{
    // The font is set first because the label's height feeds the box computed below.
    const int w = width(), h = height();
    QFont font = labTimeStamp_->font();
    font.setFamily(QStringLiteral("Times New Roman"));
    font.setPointSize(TimeStampFontSize(w));
    labTimeStamp_->setFont(font);
    const int labelHeight = QFontMetrics(font).height() + 4;
    labTimeStamp_->resize(labTimeStamp_->width(), labelHeight);

    // The box leaves 25 pixels at the sides and bottom and 82 at the top, room for the slider
    // drawn 30 pixels above the picture. For example, an 800 × 600 frame gives the corners (25,
    // 82) and (775, 575).
    QRect box(QPoint(25, 82), QPoint(w - 25, h - 25));
    // A label taller than 21 pixels lifts the box's bottom edge so that the label still fits under
    // the picture.
    if (labelHeight > 21)
        box.setBottom(h - labelHeight - 4);
    // An empty or negative display size is treated like no file.
    QSize size = displaySize_;
    if (!file_ || size.width() <= 0 || size.height() <= 0)
        size = QSize(4, 3);
    // Without a file the notice takes the space a 4:3 picture would.
    const QRect video = FitRect(box, size.width(), size.height());

    // The canvas, panel and notice editor share one rectangle, so switching between them never
    // moves anything.
    vw_->setGeometry(video);
    Panel1_->setGeometry(video);
    rxVue_->setGeometry(video);
    // The label is at least 200 pixels wide and centred under the picture, so it can be wider than
    // a small picture.
    const int labelWidth = std::max(200, video.width());
    labTimeStamp_->setGeometry(video.center().x() - labelWidth / 2, video.bottom() + 4, labelWidth, labelHeight);
    tb_->setGeometry(video.left() - 8, video.top() - 30, video.width() + 16, 24);
    incrustHorz_->setGeometry(video.left() - 8, video.bottom() - 4, video.width() + 16, 20);
    incrustVert_->setGeometry(video.right() - 4, video.top() - 8, 20, video.height() + 16);
    // The corner box is raised last so that it stays above the inlay sliders, which overlap the
    // same corner.
    Shape1_->move(video.right() - 4, video.bottom() - 4);
    Shape1_->raise();
}

void TVueFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutVideo();
}

bool TVueFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The release is consumed, so the corner box does nothing else with it.
    if (watched == Shape1_ && event->type() == QEvent::MouseButtonRelease) {
        emit shapeClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TVueFrame::sliderChanged(int value)
{
    // Values set by the player and moves made before the preview is ready are ignored.
    if (settingSlider_ || !viewdm_.PreviewReady())
        return;
    const int64_t span = viewdm_.RangeEnd - viewdm_.RangeStart;
    // Linear map of 0 to the slider maximum onto RangeStart to RangeEnd; half the maximum seeks to
    // the middle of the range. Multiplying before dividing in 64 bits keeps small ranges from
    // collapsing to their start.
    viewdm_.SeekTo(viewdm_.RangeStart + int64_t(value) * span / tb_->maximum());
    if (file_)
        timer1_.start();
}

TDisplayRecord TVueFrame::CollectRecord() const
{
    TDisplayRecord r;
    // Without a file the record stays empty, with SliderPosition -1.
    if (!file_)
        return r;
    // Frame details are read only while a scene detector exists and is not stopped; otherwise
    // datecode and timecode show "-", and sound and picture stay empty.
    const bool detecting = viewdm_.HasDetector() && viewdm_.SceneDetector().State() != FilterState::Stopped;
    if (!detecting) {
        r.Datecode = QStringLiteral("-");
        r.Timecode = QStringLiteral("-");
    } else {
        const TDVFrameInfo info = viewdm_.ShownFrameInfo();
        // Sound is reported only for DVType 1 files.
        if (file_->DVType == 1) {
            r.Audio = FrameAudioText(info);
            r.AudioRate = FrameAudioRateText(info);
        }
        if (!file_->AspectText.isEmpty())
            r.Picture = file_->ImageSizeText + (info.Wide ? QStringLiteral(" 16x9)") : QStringLiteral(" 4x3)"));
        r.Datecode = info.DateValid ? FormatDateTime(DatecodeFormat, info.RecordedAt) : QStringLiteral("N/A");
        // A valid date whose format yields nothing shows "N/A", so the field never looks blank
        // while a format is set.
        if (r.Datecode.isEmpty() && info.DateValid && !DatecodeFormat.isEmpty())
            r.Datecode = QStringLiteral("N/A");
        r.Timecode = info.TimecodeValid ? QString::asprintf("%.2d.%.2d.%.2d.%.2d", info.Timecode.Hours, info.Timecode.Minutes,
                                                           info.Timecode.Seconds, info.Timecode.Frames)
                                        : QStringLiteral("N/A");
    }
    const int64_t p = viewdm_.CurrentPosition();
    // The position is computed only when the range has length, which avoids a division by zero;
    // otherwise it stays -1.
    if (viewdm_.PreviewReady() && viewdm_.RangeEnd > viewdm_.RangeStart)
        r.SliderPosition = int((p - viewdm_.RangeStart) * tb_->maximum() / (viewdm_.RangeEnd - viewdm_.RangeStart));
    // The position reads as frames only when the player seeks in frames; otherwise it is shown in
    // 100-ns time.
    r.Position = PositionText(p, viewdm_.SeekingUnit() == TimeFormat::Frame ? file_->FrameRate : 0);
    return r;
}

void TVueFrame::Tick()
{
    if (!file_)
        return;
    emit displayRecord(CollectRecord());
}

void TVueFrame::step(int64_t frames, int64_t time)
{
    if (!file_ || !viewdm_.PreviewReady())
        return;
    // Callers pass both a frame count and a time; the player's seeking unit picks which one is
    // used.
    if (viewdm_.SeekingUnit() == TimeFormat::Frame)
        viewdm_.StepFrames(frames);
    else
        viewdm_.StepTime(time);
    // Ticking at once shows the new position without waiting up to 40 ms for the timer.
    Tick();
}

void TVueFrame::StepFrame(int direction)
{
    // One frame, or 400000 units of 100 ns (40 ms) when the player seeks by time.
    step(direction, int64_t(direction) * 400000);
}

void TVueFrame::StepSecond(int direction)
{
    const double f = file_ ? file_->FrameRate : 0;
    // The frame count is the rate rounded, so 29.97 fps steps 30 frames; the time step is 10000000
    // units, one second.
    step(int64_t(direction) * std::llround(f), int64_t(direction) * 10000000);
}

void TVueFrame::StepMinute(int direction)
{
    const double f = file_ ? file_->FrameRate : 0;
    // Rounded after multiplying by 60, so 29.97 fps steps 1798 frames rather than 30 × 60.
    step(int64_t(direction) * std::llround(f * 60), int64_t(direction) * 600000000);
}

void TVueFrame::GoTo(int64_t position)
{
    if (!file_ || !viewdm_.PreviewReady())
        return;
    viewdm_.SeekTo(position);
    Tick();
}

void TVueFrame::GoStart()
{
    // The ends of the player's range are the slider's 0 and its maximum.
    GoTo(viewdm_.RangeStart);
}

void TVueFrame::GoEnd()
{
    GoTo(viewdm_.RangeEnd);
}

}  // namespace ts
