#pragma once
// The help window `THelpForm`: the program's actions in pages of sorted lists (one page per
// group: "Commands", "Files"), and for the selected action its script name and keys, its
// hint, its script declaration, its command-line switch and its comments. A double click
// runs the action as its menu entry would. Everything shown is read from the actions when
// an item is shown, so a key changed later shows as it is then.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QTabWidget;

namespace ts {

class TCustomAbstractAction;
class TCustomVTActionList;
class TLinkEdit;

enum class THelpSortOrder { Alphabetical, Shortcut, Switch };

class THelpForm : public QWidget {
public:
    explicit THelpForm(QWidget* parent = nullptr);
    ~THelpForm() override;

    // Adds every framework action of `list` to the page captioned `page` (made at the end
    // when there is none), sorts that page alphabetically and shows its first item.
    void AddActions(const QString& page, const TCustomVTActionList& list);
    // Sorts every page's list.
    void SortBy(THelpSortOrder order);
    THelpSortOrder SortOrder() const { return order_; }

    QTabWidget* pc() const { return pc_; }
    // The list of a page, or null.
    QListWidget* PageList(const QString& page) const;
    // The actions of a page in list order.
    std::vector<TCustomAbstractAction*> PageActions(const QString& page) const;
    // The action of a list's item.
    static TCustomAbstractAction* ItemAction(const QListWidgetItem* item);
    // Shows `action` in the views on the right.
    void ShowAction(TCustomAbstractAction* action);

    // The text a shortcut is shown with ("Ctrl+H"), empty without one.
    static QString ShortcutText(const TCustomAbstractAction& action);
    // An action's sort key in an order: its script name, or its shortcut or switch text
    // ("zzz" without one) followed by its script name.
    static QString SortKey(const TCustomAbstractAction& action, THelpSortOrder order);

    TLinkEdit* leName;
    TLinkEdit* leHint;
    QPlainTextEdit* leSyntaxe;
    TLinkEdit* leSwitch;
    TLinkEdit* leCommentaire;
    QMenu* pmenu;

    // Closing the window (the user's close button) calls this; the manager unchecks caHelp.
    std::function<void()> OnClose;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Page {
        QListWidget* list;
        std::vector<QPointer<TCustomAbstractAction>> actions;  // in the order added
    };
    void fill(Page& page);
    void showCurrent();

    QTabWidget* pc_;
    std::vector<Page> pages_;
    THelpSortOrder order_ = THelpSortOrder::Alphabetical;
};

}  // namespace ts
