#pragma once
// The help window `THelpForm`: the program's actions in pages of sorted lists (one page per
// group: "Commands", "Files"), each item saying what the action does (its caption) with its
// keys beside it, and a search box that keeps the items whose caption, keys, script name,
// switch or explanation hold the words typed. For the selected action: what it does and its
// keys, its hint, its script declaration, its command-line switch, and an explanation made
// of its comments, all its keys, where it is in the menus and its name in scripts. A double
// click runs the action as its menu entry would. Everything shown is read from the actions
// when an item is shown, so a key changed later shows as it is then.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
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
    // Every key of the action, the one in force first ("F9, Ctrl+Right").
    static QString KeysText(const TCustomAbstractAction& action);
    // What the action does, as its menu entry says it (without the mnemonic's "&"); its
    // script name when it has no caption.
    static QString Caption(const TCustomAbstractAction& action);
    // An action's sort key in an order: its caption, or its shortcut or switch text ("zzz"
    // without one) followed by its caption.
    static QString SortKey(const TCustomAbstractAction& action, THelpSortOrder order);
    // The explanation shown for an action (mark-up): its comments, its hint when the
    // caption does not say it all, its keys, its menu entries and its name in scripts.
    static QString Explanation(const TCustomAbstractAction& action);

    // Keeps only the items that match every word of `text` (letter case ignored); an empty
    // text shows every item.
    void Search(const QString& text);
    QLineEdit* SearchBox() const { return search_; }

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
    void changeEvent(QEvent* event) override;

private:
    struct Page {
        QListWidget* list;
        std::vector<QPointer<TCustomAbstractAction>> actions;  // in the order added
    };
    void fill(Page& page);
    void showCurrent();
    void applyColours();

    QLineEdit* search_;
    QTabWidget* pc_;
    std::vector<Page> pages_;
    THelpSortOrder order_ = THelpSortOrder::Alphabetical;
};

}  // namespace ts
