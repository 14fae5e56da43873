#pragma once
// The list column's file list: `TFichierListView`, a view over the list box model
// (filelist/fichierlistbox.h) that draws the model's own selection and hands clicks and
// keys back to it, and `TListeFrame`, the list with the label `labSelect` under it.

#include <QFrame>
#include <QListView>

class QLabel;

namespace ts {

class TAbstractFichierListBox;

class TFichierListView : public QListView {
    Q_OBJECT

public:
    explicit TFichierListView(TAbstractFichierListBox& model, QWidget* parent = nullptr);

    TAbstractFichierListBox& Model() { return model_; }

signals:
    // A key released while the full-screen backdrop forwards keys.
    void keyReleased(int key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void clickRow(int row, Qt::KeyboardModifiers modifiers);
    void selectOnly(int row);
    void announce();

    TAbstractFichierListBox& model_;
    int anchor_ = -1;
    bool navigating_ = false;
    QPoint pressPos_;
};

class TListeFrame : public QFrame {
    Q_OBJECT

public:
    TListeFrame(TAbstractFichierListBox& model, QWidget* parent = nullptr);

    TFichierListView* lf;
    QLabel* labSelect;
};

}  // namespace ts
