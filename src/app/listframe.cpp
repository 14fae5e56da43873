/*
 * Puts the list box model into a QListView whose own selection is switched off. The model keeps
 * which rows are selected and which is current, and the view turns clicks and keys into
 * SetSelected and SetCurrentIndex calls, with an anchor row for Shift ranges. Changes made while a
 * mouse button or navigation key is down are announced to the model only on release. Drags out
 * carry the selected rows' mime data, and URL drops from elsewhere go to DropFiles. TListeFrame
 * stacks the view above the labSelect label.
 */
#include "app/listframe.h"

#include "filelist/fichierlistbox.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ts {

namespace {

// Draws an item as selected when the model says so, whatever the view's selection model.
class SelectedRoleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The view uses NoSelection, so the state bit comes only from SelectedRole. It is set or
        // cleared on every item, which makes the model decide both cases.
        if (index.data(TAbstractFichierListBox::SelectedRole).toBool())
            option->state |= QStyle::State_Selected;
        else
            option->state &= ~QStyle::State_Selected;
    }
};

}  // namespace

TFichierListView::TFichierListView(TAbstractFichierListBox& model, QWidget* parent) : QListView(parent), model_(model)
{
    setObjectName(QStringLiteral("lf"));
    setModel(&model_);
    setItemDelegate(new SelectedRoleDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    connect(&model_, &TAbstractFichierListBox::CurrentIndexChanged, this, [this](int row) {
        // When the model moves its current row, the view's current index and scroll position
        // follow; -1 clears the index.
        setCurrentIndex(row >= 0 ? model_.index(row) : QModelIndex());
        if (row >= 0)
            scrollTo(model_.index(row));
    });
}

void TFichierListView::selectOnly(int row)
{
    // Only rows whose state differs get a SetSelected call. A row of -1 unselects every row.
    for (int i = 0; i < model_.Count(); ++i)
        if (model_.IsSelected(i) != (i == row))
            model_.SetSelected(i, i == row);
}

void TFichierListView::clickRow(int row, Qt::KeyboardModifiers modifiers)
{
    if (row < 0)
        return;
    if (modifiers & Qt::ShiftModifier) {
        // Shift extends from the anchor, or from the clicked row when there is none; e.g. anchor 2
        // and row 5 select rows 2 to 5. Without Ctrl the old selection is dropped first. The
        // anchor does not move, so further Shift clicks keep extending from it.
        const int from = anchor_ >= 0 ? anchor_ : row;
        const int lo = std::min(from, row), hi = std::max(from, row);
        if (!(modifiers & Qt::ControlModifier))
            selectOnly(-1);
        for (int i = lo; i <= hi; ++i)
            model_.SetSelected(i, true);
    } else if (modifiers & Qt::ControlModifier) {
        // Ctrl toggles just this row and makes it the new anchor.
        model_.SetSelected(row, !model_.IsSelected(row));
        anchor_ = row;
    } else {
        selectOnly(row);
        anchor_ = row;
    }
    model_.SetCurrentIndex(row);
}

void TFichierListView::announce()
{
    // Tells the model that the selection and active row may have changed. It runs after a mouse
    // release or after a navigation key's release, not on every step.
    model_.UpdateCounts();
    model_.UpdateActive();
}

void TFichierListView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    pressPos_ = event->position().toPoint();
    const QModelIndex index = indexAt(pressPos_);
    // A press on a selected item without modifiers may start a drag of the selection.
    if (event->button() == Qt::LeftButton && index.isValid() && model_.IsSelected(index.row())
        && event->modifiers() == Qt::NoModifier) {
        // The selection survives here so a drag can carry it. If no drag starts, mouseReleaseEvent
        // narrows the selection to this row.
        model_.SetCurrentIndex(index.row());
        return;
    }
    // Left presses elsewhere go to clickRow, including empty space (row -1, which clickRow
    // ignores). A right press selects only when it lands on an unselected row, so an existing
    // selection is kept when it is right-clicked.
    if (event->button() == Qt::LeftButton || (event->button() == Qt::RightButton && index.isValid()
                                              && !model_.IsSelected(index.row())))
        clickRow(index.isValid() ? index.row() : -1, event->modifiers());
}

void TFichierListView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag starts once the left button has moved the platform's drag distance and something is
    // selected. It carries every selected row, not only the one under the mouse, and is offered as
    // a copy.
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()
        && model_.SelectedCount() > 0) {
        QModelIndexList rows;
        for (int i = 0; i < model_.Count(); ++i)
            if (model_.IsSelected(i))
                rows << model_.index(i);
        auto* drag = new QDrag(this);
        drag->setMimeData(model_.mimeData(rows));
        drag->exec(Qt::CopyAction);
        return;
    }
}

void TFichierListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Finishes the press held back in mousePressEvent: a short left click without modifiers on a
    // row selects only that row. A move past the drag distance does not count as a click.
    if (event->button() == Qt::LeftButton && index.isValid() && event->modifiers() == Qt::NoModifier
        && (event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        clickRow(index.row(), Qt::NoModifier);
    announce();
}

void TFichierListView::keyPressEvent(QKeyEvent* event)
{
    const int count = model_.Count();
    int row = model_.CurrentIndex();
    // Rows per page are the viewport height divided by the first row's height, at least 1 either
    // way; e.g. 400 px over 20 px rows gives 20.
    const int page = std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0)));
    switch (event->key()) {
    case Qt::Key_Up: row = std::max(0, row - 1); break;
    case Qt::Key_Down: row = std::min(count - 1, row + 1); break;
    case Qt::Key_PageUp: row = std::max(0, row - page); break;
    case Qt::Key_PageDown: row = std::min(count - 1, row + page); break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = count - 1; break;
    default: QListView::keyPressEvent(event); return;
    }
    // Checked after the switch, so keys the view does not handle still reach QListView even when
    // the list is empty.
    if (count == 0)
        return;
    // Shift moves extend from the anchor, and plain moves select only the new row and make it the
    // anchor. The announcement waits for the key's release, so holding a key down produces one
    // announcement at the end.
    navigating_ = true;
    if (event->modifiers() & Qt::ShiftModifier)
        clickRow(row, Qt::ShiftModifier);
    else {
        selectOnly(row);
        anchor_ = row;
        model_.SetCurrentIndex(row);
    }
}

void TFichierListView::keyReleaseEvent(QKeyEvent* event)
{
    // keyReleased is emitted for every release, auto-repeats included, before any other handling.
    emit keyReleased(event->key());
    // Auto-repeat releases are skipped so that a held key announces only at its real release.
    if (navigating_ && !event->isAutoRepeat()) {
        navigating_ = false;
        announce();
        return;
    }
    QListView::keyReleaseEvent(event);
}

void TFichierListView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags from outside that carry URLs are accepted, so dropping the list's own rows back
    // on it does nothing.
    if (event->source() != this && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFichierListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() != this && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFichierListView::dropEvent(QDropEvent* event)
{
    if (event->source() == this)
        return;
    model_.DropFiles(event->mimeData());
    event->acceptProposedAction();
}

TListeFrame::TListeFrame(TAbstractFichierListBox& model, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Lframe"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(8);
    lf = new TFichierListView(model, this);
    labSelect = new QLabel(this);
    labSelect->setObjectName(QStringLiteral("labSelect"));
    labSelect->setContentsMargins(8, 0, 8, 0);
    // The list takes all the spare height, and the label keeps its natural height beneath it.
    layout->addWidget(lf, 1);
    layout->addWidget(labSelect);
}

}  // namespace ts
