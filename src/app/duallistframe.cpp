/*
 * A two-list picker that moves column names between SrcList (not exported) and DstList (exported,
 * in order). The buttons call move, moveAll and swapWith, and each of these ends in changed.
 * changed refreshes the enabled state through updateButtons and calls the owner's OnChanged. The
 * editing_ flag, set only by SetEditing, gates every move button: browsing disables all of them,
 * and Edit, Ok and Cancel switch the mode. The owner supplies the callbacks: ItemHint for
 * tooltips, and OnOk and OnCancel to keep or restore the lists.
 */
#include "app/duallistframe.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace ts {

namespace {

// Texts in row order; for DstList this is the export order.
QStringList itemsOf(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// The rows of the selected items, in list order.
std::vector<int> selectedRows(const QListWidget* list)
{
    // The rows come out ascending, which move and swapWith rely on: front() is the topmost
    // selected row.
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

}  // namespace

TDualListFrame::TDualListFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DualListFrame"));
    const auto list = [this](const char* name) {
        auto* l = new QListWidget(this);
        l->setObjectName(QString::fromLatin1(name));
        // Extended selection allows several items with Shift or Ctrl, so one move can carry many
        // columns.
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setMinimumWidth(150);
        return l;
    };
    SrcList = list("SrcList");
    DstList = list("DstList");
    const auto button = [this](const char* name, const char* text, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(hint));
        return b;
    };
    btnRight = button("IncludeBtn", ">", "Export the selected columns");
    btnAllRight = button("IncAllBtn", ">>", "Export every column");
    btnLeft = button("ExcludeBtn", "<", "Do not export the selected columns");
    btnAllLeft = button("ExAllBtn", "<<", "Export no column");
    btnUp = button("UpBtn", "Up", "Move the column up");
    btnDown = button("DownBtn", "Down", "Move the column down");
    btnEdit = button("EditBtn", "Edit", "Change the columns to export");
    btnOk = button("OkBtn", "Ok", "Keep these columns");
    btnCancel = button("CancelBtn", "Cancel", "Put back the columns as they were");
    for (QPushButton* b : {btnRight, btnAllRight, btnLeft, btnAllLeft})
        b->setFixedWidth(40);
    memoDual = new QLabel(QStringLiteral("Click on Edit to modify \nthe selection of columns for export."), this);
    memoDual->setObjectName(QStringLiteral("memoDual"));

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton* b : {btnRight, btnAllRight, btnLeft, btnAllLeft})
        middle->addWidget(b);
    middle->addStretch();
    auto* order = new QVBoxLayout;
    order->addStretch();
    order->addWidget(btnUp);
    order->addWidget(btnDown);
    order->addStretch();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Available"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Selected"), this), 0, 2);
    grid->addWidget(SrcList, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(DstList, 1, 2);
    grid->addLayout(order, 1, 3);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(memoDual, 1);
    bottom->addStretch();
    bottom->addWidget(btnEdit);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    grid->addLayout(bottom, 2, 0, 1, 4);

    connect(btnRight, &QPushButton::clicked, this, &TDualListFrame::MoveRight);
    connect(btnAllRight, &QPushButton::clicked, this, &TDualListFrame::MoveAllRight);
    connect(btnLeft, &QPushButton::clicked, this, &TDualListFrame::MoveLeft);
    connect(btnAllLeft, &QPushButton::clicked, this, &TDualListFrame::MoveAllLeft);
    connect(btnUp, &QPushButton::clicked, this, &TDualListFrame::MoveUp);
    connect(btnDown, &QPushButton::clicked, this, &TDualListFrame::MoveDown);
    // Edit only switches the mode. Ok and Cancel call the owner first, while still editing, and
    // then leave editing.
    connect(btnEdit, &QPushButton::clicked, this, [this] { SetEditing(true); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (OnOk)
            OnOk();
        SetEditing(false);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (OnCancel)
            OnCancel();
        SetEditing(false);
    });
    for (QListWidget* l : {SrcList, DstList}) {
        connect(l, &QListWidget::itemSelectionChanged, this, &TDualListFrame::updateButtons);
        // A click shows the item's hint at the cursor. In DstList it also counts as a change, even
        // when nothing moved. A click that changes the selection reaches OnChanged from both this
        // and the selection connection below.
        connect(l, &QListWidget::itemClicked, this, [this, l](QListWidgetItem* item) {
            if (ItemHint) {
                l->setToolTip(ItemHint(item->text()));
                QToolTip::showText(QCursor::pos(), l->toolTip(), l);
            }
            if (l == DstList && OnChanged)
                OnChanged();
        });
    }
    connect(DstList, &QListWidget::itemSelectionChanged, this, [this] {
        if (OnChanged)
            OnChanged();
    });
    // The callbacks are still empty here, so this only sets up the browsing state of the widgets.
    SetEditing(false);
}

void TDualListFrame::SetItems(const QStringList& available, const QStringList& selected)
{
    SrcList->clear();
    DstList->clear();
    SrcList->addItems(available);
    DstList->addItems(selected);
    // With nothing selected, only ">>" and "<<" can be enabled, and only while editing.
    updateButtons();
}

QStringList TDualListFrame::Available() const
{
    return itemsOf(SrcList);
}

QStringList TDualListFrame::Selected() const
{
    return itemsOf(DstList);
}

QStringList TDualListFrame::SelectedOfSelected() const
{
    QStringList items;
    for (int row : selectedRows(DstList))
        items << DstList->item(row)->text();
    return items;
}

void TDualListFrame::SetEditing(bool editing)
{
    // Set before updateButtons, which reads it to enable or disable every move button.
    editing_ = editing;
    btnEdit->setVisible(!editing);
    memoDual->setVisible(!editing);
    btnOk->setVisible(editing);
    btnCancel->setVisible(editing);
    updateButtons();
    if (OnEditingChanged)
        OnEditingChanged(editing);
}

void TDualListFrame::updateButtons()
{
    const std::vector<int> dst = selectedRows(DstList);
    btnRight->setEnabled(editing_ && !selectedRows(SrcList).empty());
    btnAllRight->setEnabled(editing_ && SrcList->count() > 0);
    btnLeft->setEnabled(editing_ && !dst.empty());
    btnAllLeft->setEnabled(editing_ && DstList->count() > 0);
    // Only the first selected row is tested: with rows {0, 3} selected, Up is disabled because row
    // 0 cannot go higher.
    btnUp->setEnabled(editing_ && !dst.empty() && dst.front() > 0);
    btnDown->setEnabled(editing_ && !dst.empty() && dst.front() < DstList->count() - 1);
}

void TDualListFrame::changed()
{
    updateButtons();
    if (OnChanged)
        OnChanged();
}

void TDualListFrame::move(QListWidget* from, QListWidget* to)
{
    const std::vector<int> rows = selectedRows(from);
    if (rows.empty())
        return;
    // Taken from the last selected to the first, so several items arrive in reverse order.
    to->clearSelection();
    // Taking the last row first keeps the lower indexes valid. From [a,b,c,d] with rows {1,3}, d
    // is taken, then b, so DstList gets d then b.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        to->addItem(from->takeItem(*it));
    from->clearSelection();
    if (from->count() > 0) {
        // The selection moves to the item that took the first moved row's place, or to the new
        // last row. In the example, row 1 is now c.
        const int row = std::min(rows.front(), from->count() - 1);
        from->setCurrentRow(row);
        from->item(row)->setSelected(true);
        from->setFocus();
    }
    changed();
}

void TDualListFrame::moveAll(QListWidget* from, QListWidget* to)
{
    to->clearSelection();
    // Always taking row 0 keeps the original order in the target list.
    while (from->count() > 0)
        to->addItem(from->takeItem(0));
    changed();
}

void TDualListFrame::MoveRight()
{
    move(SrcList, DstList);
}

void TDualListFrame::MoveAllRight()
{
    moveAll(SrcList, DstList);
}

void TDualListFrame::MoveLeft()
{
    move(DstList, SrcList);
}

void TDualListFrame::MoveAllLeft()
{
    moveAll(DstList, SrcList);
}

void TDualListFrame::swapWith(int offset)
{
    const std::vector<int> rows = selectedRows(DstList);
    if (rows.empty())
        return;
    // Only the topmost selected item moves, by one row. With rows {2,4} and offset -1, row 2 goes
    // to row 1 and becomes the only selected item.
    const int row = rows.front(), other = row + offset;
    // At either end, nothing moves and OnChanged is not called.
    if (other < 0 || other >= DstList->count())
        return;
    QListWidgetItem* item = DstList->takeItem(row);
    DstList->insertItem(other, item);
    DstList->clearSelection();
    DstList->setCurrentItem(item);
    item->setSelected(true);
    changed();
}

void TDualListFrame::MoveUp()
{
    swapWith(-1);
}

void TDualListFrame::MoveDown()
{
    swapWith(1);
}

}  // namespace ts
