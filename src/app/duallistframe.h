#pragma once
// The column chooser `TDualListFrame`: the export columns not exported ("Available",
// `SrcList`) and those exported in order ("Selected", `DstList`), with the buttons that
// move them (">", ">>", "<", "<<") and order them (Up, Down). It browses until Edit is
// pressed; Ok keeps the lists, Cancel puts back the stored ones (the owner does both).

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace ts {

class TDualListFrame : public QWidget {
public:
    explicit TDualListFrame(QWidget* parent = nullptr);

    // Fills both lists; nothing is selected.
    void SetItems(const QStringList& available, const QStringList& selected);
    QStringList Available() const;
    QStringList Selected() const;
    // The selected items of the right list, in list order.
    QStringList SelectedOfSelected() const;

    bool Editing() const { return editing_; }
    // Browsing: Edit shown, Ok and Cancel hidden, every move button disabled.
    void SetEditing(bool editing);

    // The moves; each ends by OnChanged.
    void MoveRight();     // ">"
    void MoveAllRight();  // ">>"
    void MoveLeft();      // "<"
    void MoveAllLeft();   // "<<"
    void MoveUp();
    void MoveDown();

    // The hint of an item: its identifier, ":", a line break, its value or description.
    std::function<QString(const QString& identifier)> ItemHint;
    // After every move and every click in the right list.
    std::function<void()> OnChanged;
    // After Edit, Ok and Cancel.
    std::function<void(bool editing)> OnEditingChanged;
    std::function<void()> OnOk, OnCancel;

    QListWidget* SrcList;
    QListWidget* DstList;
    QPushButton* btnRight;
    QPushButton* btnAllRight;
    QPushButton* btnLeft;
    QPushButton* btnAllLeft;
    QPushButton* btnUp;
    QPushButton* btnDown;
    QPushButton* btnEdit;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QLabel* memoDual;

private:
    void updateButtons();
    void move(QListWidget* from, QListWidget* to);
    void moveAll(QListWidget* from, QListWidget* to);
    void swapWith(int offset);
    void changed();

    bool editing_ = false;
};

}  // namespace ts
