/*
 * Lists actions in tabbed pages, each page a QListWidget whose items carry the action pointer and
 * its shortcut text in two item data roles, and shows the chosen action in five views on the
 * right. AddActions creates or extends a page. fill rebuilds a page's items in the order order_
 * gives and applies the current search again. Selection changes, typing in the search box,
 * sorting, showing the window and palette changes all lead to ShowAction, which writes the
 * caption, hint, script declaration, switch and explanation. A custom delegate paints the caption
 * on the left of each row and the keys in bold on the right.
 */
#include "app/helpform.h"

#include "actions/uscriptaction.h"
#include "ui/linkedit.h"
#include "ui/readablecolour.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace ts {

namespace {

// ActionRole holds the action as a QObject*, which ItemAction casts back. KeysRole holds the
// shortcut text that the delegate paints and measures.
constexpr int ActionRole = Qt::UserRole + 1;
constexpr int KeysRole = Qt::UserRole + 2;

// The caller sets the height of each view. The context menu is turned off, so a right click does
// nothing there.
TLinkEdit* markupView(QWidget* parent, const char* name, const QString& family, int pixels)
{
    auto* view = new TLinkEdit(parent);
    view->setObjectName(QString::fromLatin1(name));
    QFont f(family);
    f.setPixelSize(pixels);
    view->setFont(f);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

// Gives a view its background: on a light theme the window's own colours (money green,
// the colour of hints, silver), on a dark one the theme's roles, with the theme's text.
void colourView(QWidget* view, const QColor& light, QPalette::ColorRole dark)
{
    // The light colour is used only on a light palette and only when it is valid. leCommentaire
    // passes an invalid QColor, so it always takes the theme's Base. All three colour groups are
    // set, so an inactive window keeps the same colours.
    const QPalette app = QApplication::palette();
    QPalette p = app;
    const bool isDark = IsDarkPalette(app);
    const QColor base = isDark || !light.isValid() ? app.color(dark) : light;
    const QColor text = isDark || !light.isValid() ? app.color(QPalette::Text) : TextOn(base);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::Text, text);
    }
    view->setPalette(p);
}

// The items of a list: what the action does on the left, its keys on the right.
class ActionItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the background and selection with the text cleared, and then the caption and
    // keys are drawn by hand. Example: a 312 px row gives r 300 px wide; keys 60 px wide give
    // keysWidth 72, so the caption is elided to 228 px.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString caption = o.text;
        const QString keys = index.data(KeysRole).toString();
        o.text.clear();
        const QWidget* widget = o.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
        const bool selected = o.state & QStyle::State_Selected;
        // The pen follows the window's active state, so a selected row in an inactive window uses
        // the inactive highlight text colour.
        const QPalette::ColorGroup group = o.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QColor ink = o.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const QRect r = o.rect.adjusted(6, 0, -6, 0);
        // The 12 px keep a gap between the caption and the keys; with no keys the caption gets the
        // full width.
        const int keysWidth = keys.isEmpty() ? 0 : o.fontMetrics.horizontalAdvance(keys) + 12;
        painter->save();
        painter->setPen(ink);
        painter->drawText(r.adjusted(0, 0, -keysWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          o.fontMetrics.elidedText(caption, Qt::ElideRight, std::max(0, r.width() - keysWidth)));
        if (!keys.isEmpty()) {
            QFont bold = o.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, keys);
        }
        painter->restore();
    }

    // The extra 24 px are the 12 px gap from paint plus the 6 px inset on each side, so the
    // caption is not elided at its natural width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString keys = index.data(KeysRole).toString();
        if (!keys.isEmpty())
            size.rwidth() += option.fontMetrics.horizontalAdvance(keys) + 24;
        return size;
    }
};

// "Video > Parent folder": where an action is in the menus, one text per menu entry.
QStringList menuPlaces(const QAction& action)
{
    QStringList places;
    // Walks up from each menu holding the action through parent menus, keeps titles that are not
    // empty and strips their "&". An action in "&Parent folder" under "&Video" gives "Video >
    // Parent folder".
    for (QObject* o : action.associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(o);
        if (!menu)
            continue;
        QStringList path;
        for (QMenu* m = menu; m; m = qobject_cast<QMenu*>(m->parentWidget()))
            if (!m->title().isEmpty())
                path.prepend(QString(m->title()).remove(u'&'));
        if (!path.isEmpty())
            places << path.join(QStringLiteral(" > "));
    }
    // Two entries of the action in the same menu path would otherwise give the same text twice.
    places.removeDuplicates();
    return places;
}

// A text shown as it is in mark-up: each "<" is written as an empty tag holding it.
QString markupLiteral(QString text)
{
    // Example: "a<b" becomes "a<<>b".
    return text.replace(u'<', QStringLiteral("<<>"));
}

// True when any object the action is attached to is a QToolBar.
bool onToolBar(const QAction& action)
{
    for (QObject* o : action.associatedObjects())
        if (qobject_cast<QToolBar*>(o))
            return true;
    return false;
}

}  // namespace

// The left column holds the search box over the tabs and the right column holds the five views;
// the right-click menu offers three sort orders, each of which calls SortBy.
THelpForm::THelpForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Help for Shortcuts, Scripts and Macros"));
    resize(859, 609);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("SearchBox"));
    search_->setPlaceholderText(QStringLiteral("Search: what to do, a key, a script name..."));
    search_->setClearButtonEnabled(true);
    search_->setToolTip(QStringLiteral("Shows the actions whose description, keys or script name hold every word typed"));
    pc_ = new QTabWidget(this);
    pc_->setObjectName(QStringLiteral("pc"));
    pc_->setMinimumWidth(321);

    leName = markupView(this, "leName", QStringLiteral("Arial"), 23);
    leName->setFixedHeight(44);
    leHint = markupView(this, "leHint", QStringLiteral("Arial"), 15);
    leHint->setFixedHeight(70);
    leSyntaxe = new QPlainTextEdit(this);
    leSyntaxe->setObjectName(QStringLiteral("leSyntaxe"));
    leSyntaxe->setReadOnly(true);
    {
        QFont mono(QStringLiteral("Courier New"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(17);
        leSyntaxe->setFont(mono);
    }
    leSyntaxe->setFixedHeight(52);
    leSyntaxe->setLineWrapMode(QPlainTextEdit::NoWrap);
    leSwitch = markupView(this, "leSwitch", QStringLiteral("Arial"), 15);
    leSwitch->setFixedHeight(34);
    leCommentaire = markupView(this, "leCommentaire", QStringLiteral("Arial"), 15);
    // Runs after all four markup views exist, since applyColours sets each of them.
    applyColours();

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(search_);
    left->addWidget(pc_, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(leName);
    right->addWidget(leHint);
    right->addWidget(leSyntaxe);
    right->addWidget(leSwitch);
    right->addWidget(leCommentaire, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    // The stretch factors share extra width between the columns in the ratio 321 to 493.
    layout->addLayout(left, 321);
    layout->addLayout(right, 493);

    pmenu = new QMenu(this);
    pmenu->setObjectName(QStringLiteral("pmenu"));
    const auto sortEntry = [this](const char* caption, THelpSortOrder order) {
        QAction* a = pmenu->addAction(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, [this, order] { SortBy(order); });
    };
    sortEntry("Alphabetical order", THelpSortOrder::Alphabetical);
    sortEntry("Sort by Shortcuts", THelpSortOrder::Shortcut);
    sortEntry("Sort by Switch", THelpSortOrder::Switch);

    connect(pc_, &QTabWidget::currentChanged, this, [this] { showCurrent(); });
    connect(search_, &QLineEdit::textChanged, this, &THelpForm::Search);
    // The search box answers the desktop's Find key while the window has the focus.
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    // The shortcut fires only while the focus is inside the help window, so the Find key of other
    // windows is left alone.
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, [this] {
        search_->setFocus();
        search_->selectAll();
    });
    addAction(find);
}

// leHint lies on ToolTipBase on a dark theme, so its text takes ToolTipText over the Text that
// colourView set.
void THelpForm::applyColours()
{
    colourView(leName, QColor(0xC0, 0xDC, 0xC0), QPalette::AlternateBase);
    colourView(leHint, QColor(0xFF, 0xFF, 0xE1), QPalette::ToolTipBase);
    if (IsDarkPalette(QApplication::palette())) {
        QPalette p = leHint->palette();
        p.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
        leHint->setPalette(p);
    }
    colourView(leSwitch, QColor(0xC0, 0xC0, 0xC0), QPalette::AlternateBase);
    colourView(leCommentaire, QColor(), QPalette::Base);
}

void THelpForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // After the theme changes, the palettes are recomputed and the current action is written again
    // into the views.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyColours();
        showCurrent();
    }
}

THelpForm::~THelpForm() = default;

// Gives only the primary shortcut; KeysText gives every shortcut that is not empty, without
// duplicates, joined by ", ".
QString THelpForm::ShortcutText(const TCustomAbstractAction& action)
{
    return action.shortcut().toString(QKeySequence::NativeText);
}

QString THelpForm::KeysText(const TCustomAbstractAction& action)
{
    QStringList keys;
    for (const QKeySequence& k : action.shortcuts())
        if (!k.isEmpty())
            keys << k.toString(QKeySequence::NativeText);
    keys.removeDuplicates();
    return keys.join(QStringLiteral(", "));
}

QString THelpForm::Caption(const TCustomAbstractAction& action)
{
    // "&&" is a written "&"; a single "&" marks the mnemonic.
    QString text = action.text();
    // A control byte holds the place of each written "&" while mnemonics are removed: "Save &&
    // &Exit" becomes "Save \x01 Exit" and then "Save & Exit". An empty caption falls back to
    // ScriptName.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(QStringLiteral("\x01"), QStringLiteral("&"));
    text = text.trimmed();
    return text.isEmpty() ? action.ScriptName : text;
}

QString THelpForm::SortKey(const TCustomAbstractAction& action, THelpSortOrder order)
{
    switch (order) {
    case THelpSortOrder::Shortcut: {
        const QString key = ShortcutText(action);
        // The "zzz" prefix places actions without a shortcut after those whose key text sorts
        // lower, such as keys starting with a letter or digit. The caption appended breaks ties
        // between actions with equal keys.
        return (key.isEmpty() ? QStringLiteral("zzz") : key) + Caption(action);
    }
    case THelpSortOrder::Switch:
        return (action.Switch.isEmpty() ? QStringLiteral("zzz") : action.Switch) + Caption(action);
    case THelpSortOrder::Alphabetical: break;
    }
    return Caption(action);
}

QString THelpForm::Explanation(const TCustomAbstractAction& a)
{
    // Sections are joined by blank lines: comments, a hint that adds something, keys, menu places,
    // tool bar and script name. The "Keys" section is always there, with "none" when there are no
    // shortcuts.
    QStringList parts;
    if (!a.Comments.isEmpty())
        parts << a.Comments.join(QStringLiteral("<br>"));
    const QString caption = Caption(a);
    const QString hint = (a.statusTip().isEmpty() ? a.toolTip() : a.statusTip()).trimmed();
    // The tool tip Qt makes from the caption says nothing new.
    if (!hint.isEmpty() && hint.compare(caption, Qt::CaseInsensitive) != 0
        && QString(hint).remove(u'&').compare(QString(a.text()).remove(u'&'), Qt::CaseInsensitive) != 0)
        parts << markupLiteral(hint).replace(u'\n', QStringLiteral("<br>"));
    // All shortcuts are listed here, while the header and the list row show only the primary one.
    const QString keys = KeysText(a);
    parts << (keys.isEmpty() ? QStringLiteral("<b>Keys:</b> none") : QStringLiteral("<b>Keys:</b> ") + keys);
    const QStringList menus = menuPlaces(a);
    if (!menus.isEmpty())
        parts << QStringLiteral("<b>Menu:</b> ") + menus.join(QStringLiteral("; "));
    if (onToolBar(a))
        parts << QStringLiteral("<b>Tool bar:</b> a button of the main window's tool bar");
    if (!a.ScriptName.isEmpty())
        parts << QStringLiteral("<b>In scripts and macros:</b> ") + a.ScriptName;
    return parts.join(QStringLiteral("<br><br>"));
}

void THelpForm::AddActions(const QString& name, const TCustomVTActionList& list)
{
    // Pages are matched by tab text, so adding under an existing name extends that page.
    auto it = std::find_if(pages_.begin(), pages_.end(),
                           [&](const Page& p) { return pc_->tabText(pc_->indexOf(p.list)) == name; });
    if (it == pages_.end()) {
        auto* lb = new QListWidget(pc_);
        // The lists get the object names lb1, lb2 and so on, in the order the pages were created.
        lb->setObjectName(QStringLiteral("lb") + QString::number(pages_.size() + 1));
        lb->setToolTip(QStringLiteral("Click with the right button to sort"));
        lb->setItemDelegate(new ActionItemDelegate(lb));
        lb->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(lb, &QListWidget::customContextMenuRequested, this,
                [this, lb](const QPoint& p) { pmenu->popup(lb->viewport()->mapToGlobal(p)); });
        connect(lb, &QListWidget::currentItemChanged, this,
                [this](QListWidgetItem* item) { ShowAction(ItemAction(item)); });
        connect(lb, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ShowAction(ItemAction(item)); });
        // A double click runs the action itself, not only shows it.
        connect(lb, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
            if (TCustomAbstractAction* a = ItemAction(item))
                a->trigger();
        });
        pc_->addTab(lb, name);
        pages_.push_back(Page{lb, {}});
        // The iterator is taken again after push_back, which may have moved the vector's elements.
        it = pages_.end() - 1;
    }
    // Actions already on the page may be appended again here; fill leaves one item for each.
    for (TCustomAbstractAction* a : list.FrameworkActions())
        it->actions.emplace_back(a);
    // Adding sorts the page alphabetically.
    order_ = THelpSortOrder::Alphabetical;
    fill(*it);
    // setCurrentRow gives no signal when row 0 was already current, so the action is shown
    // directly as well.
    if (it->list->count() > 0) {
        it->list->setCurrentRow(0);
        ShowAction(ItemAction(it->list->item(0)));
    }
}

void THelpForm::fill(Page& page)
{
    // An action added twice keeps one item, its last place; two actions whose keys are
    // equal (letter case ignored, as "exportexcel" and "ExportExcel") are both listed, in
    // the order they were added.
    std::vector<std::pair<QString, TCustomAbstractAction*>> keyed;
    // Null entries are dropped. A repeated pointer loses its earlier entry before being appended,
    // so its last place wins.
    for (const auto& a : page.actions) {
        if (!a)
            continue;
        auto same = std::find_if(keyed.begin(), keyed.end(), [&](const auto& k) { return k.second == a; });
        if (same != keyed.end())
            keyed.erase(same);
        keyed.emplace_back(SortKey(*a, order_), a);
    }
    // stable_sort keeps the order of addition among equal keys, as the comment above says.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first.compare(y.first, Qt::CaseInsensitive) < 0; });
    page.actions.clear();
    // Read before clear(), which deletes the items; the action is found again by pointer below.
    TCustomAbstractAction* selected = ItemAction(page.list->currentItem());
    // While signals are blocked, the rebuild does not start ShowAction through currentItemChanged
    // for each item.
    const QSignalBlocker block(page.list);
    page.list->clear();
    for (const auto& [key, a] : keyed) {
        page.actions.emplace_back(a);
        auto* item = new QListWidgetItem(Caption(*a), page.list);
        item->setData(ActionRole, QVariant::fromValue(static_cast<QObject*>(a)));
        item->setData(KeysRole, ShortcutText(*a));
        if (a == selected)
            page.list->setCurrentItem(item);
    }
    // New items start visible, so the search filter is applied to them again.
    Search(search_->text());
}

void THelpForm::SortBy(THelpSortOrder order)
{
    order_ = order;
    // Every page is refilled in the new order, and then the current action is shown again.
    for (Page& p : pages_)
        fill(p);
    showCurrent();
}

QListWidget* THelpForm::PageList(const QString& page) const
{
    // Returns nullptr when no tab has this text.
    for (const Page& p : pages_)
        if (pc_->tabText(pc_->indexOf(p.list)) == page)
            return p.list;
    return nullptr;
}

std::vector<TCustomAbstractAction*> THelpForm::PageActions(const QString& page) const
{
    std::vector<TCustomAbstractAction*> actions;
    // Returns the actions in list order, hidden items included; items with no action are skipped.
    if (QListWidget* list = PageList(page))
        for (int i = 0; i < list->count(); ++i)
            if (TCustomAbstractAction* a = ItemAction(list->item(i)))
                actions.push_back(a);
    return actions;
}

TCustomAbstractAction* THelpForm::ItemAction(const QListWidgetItem* item)
{
    // Gives null when there is no item or when the stored object is not a TCustomAbstractAction.
    return item ? dynamic_cast<TCustomAbstractAction*>(item->data(ActionRole).value<QObject*>()) : nullptr;
}

void THelpForm::ShowAction(TCustomAbstractAction* a)
{
    // A null action leaves the views as they were.
    if (!a)
        return;
    // The item's keys as they are now (a key may have changed since the list was made).
    for (const Page& p : pages_)
        for (int i = 0; i < p.list->count(); ++i)
            if (ItemAction(p.list->item(i)) == a)
                p.list->item(i)->setData(KeysRole, ShortcutText(*a));
    // The caption is escaped with markupLiteral, and the primary shortcut follows it in a smaller
    // size.
    leName->SetRichText(markupLiteral(Caption(*a)) + QStringLiteral("    <size 12>") + ShortcutText(*a)
                        + QStringLiteral("</size>"));
    const QString hint = a->statusTip().isEmpty() ? a->toolTip() : a->statusTip();
    leHint->SetRichText(hint);
    leSyntaxe->setPlainText(a->ScriptDeclaration());
    // Shows "N/A" when the action has no switch.
    leSwitch->SetRichText(QStringLiteral("<i>Switch:    </i><B><color Navy><size 10>")
                          + (a->Switch.isEmpty() ? QStringLiteral("N/A") : a->SwitchSyntax())
                          + QStringLiteral("</size></color></B>"));
    leCommentaire->SetRichText(Explanation(*a));
}

void THelpForm::Search(const QString& text)
{
    // Words are split on spaces, so "excel  ctrl" gives two words and an empty box gives none.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (Page& page : pages_) {
        QListWidgetItem* firstShown = nullptr;
        for (int i = 0; i < page.list->count(); ++i) {
            QListWidgetItem* item = page.list->item(i);
            const TCustomAbstractAction* a = ItemAction(item);
            // An item with no action stays hidden even when the search box is empty.
            bool match = a != nullptr;
            if (a && !words.isEmpty()) {
                const QString haystack = Caption(*a) + u' ' + KeysText(*a) + u' ' + a->ScriptName + u' ' + a->Switch + u' '
                                         + a->toolTip() + u' ' + a->statusTip() + u' ' + a->Comments.join(u' ');
                for (const QString& w : words)
                    match = match && haystack.contains(w, Qt::CaseInsensitive);
            }
            item->setHidden(!match);
            if (match && !firstShown)
                firstShown = item;
        }
        // The selection stays on a visible item, so the views on the right show a match.
        if (page.list->currentItem() && page.list->currentItem()->isHidden() && firstShown)
            page.list->setCurrentItem(firstShown);
    }
    showCurrent();
}

void THelpForm::showCurrent()
{
    // Nothing changes when the current tab is not a list or has no current item.
    if (auto* list = qobject_cast<QListWidget*>(pc_->currentWidget()))
        ShowAction(ItemAction(list->currentItem()));
}

void THelpForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shortcuts may have changed while the window was hidden, so the current action is shown
    // again.
    showCurrent();
}

void THelpForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // OnClose is optional and runs after the base close handling.
    if (OnClose)
        OnClose();
}

}  // namespace ts
