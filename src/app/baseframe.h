#pragma once
// The properties panel of the main window: the current video's name, datecode, timecode,
// codec, picture, duration, frame rate and sound, its scn and srt marks, the display time
// shift, the command progress gauge `Gauge1` and the volume gauge `Gauge2`. It shows a
// TFilePropertiesView (graphs/avifichier.h) as it is; the texts are made there.

#include "graphs/avifichier.h"

#include <QFrame>

class QLabel;
class QProgressBar;

namespace ts {

class TBaseFrame : public QFrame {
    Q_OBJECT

public:
    static constexpr int ColumnWidth = 296;

    explicit TBaseFrame(QWidget* parent = nullptr);

    void Show(const TFilePropertiesView& view);

    QLabel* LabNom;
    QLabel* labDatecode;
    QLabel* LabTimecode;
    QLabel* LabCodec;
    QLabel* LabImage;
    QLabel* LabDuree;
    QLabel* labFPS;
    QLabel* LabAudio1;
    QLabel* LabAudio2;
    QLabel* labscn;
    QLabel* labsrt;
    QLabel* labDecalage;
    QProgressBar* Gauge1;
    QProgressBar* Gauge2;

signals:
    void nameClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ts
