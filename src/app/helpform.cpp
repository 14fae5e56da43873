#include "app/helpform.h"

#include "actions/uscriptaction.h"
#include "ui/linkedit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ts {

namespace {

constexpr int ActionRole = Qt::UserRole + 1;

TLinkEdit* markupView(QWidget* parent, const char* name, const QColor& background, const QString& family, int pixels,
                      const QColor& text = Qt::black)
{
    auto* view = new TLinkEdit(parent);
    view->setObjectName(QString::fromLatin1(name));
    QFont f(family);
    f.setPixelSize(pixels);
    view->setFont(f);
    QPalette p = view->palette();
    if (background.isValid())
        p.setColor(QPalette::Base, background);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Text, text);
    view->setPalette(p);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

}  // namespace

THelpForm::THelpForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Help for Shortcuts, Scripts and Macros"));
    resize(859, 609);

    pc_ = new QTabWidget(this);
    pc_->setObjectName(QStringLiteral("pc"));
    pc_->setMinimumWidth(321);

    leName = markupView(this, "leName", QColor(0xC0, 0xDC, 0xC0), QStringLiteral("Arial"), 23, Qt::blue);
    leName->setFixedHeight(44);
    leHint = markupView(this, "leHint", QColor(0xFF, 0xFF, 0xE1), QStringLiteral("Arial"), 15);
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
    leSwitch = markupView(this, "leSwitch", QColor(0xC0, 0xC0, 0xC0), QStringLiteral("Arial"), 15);
    leSwitch->setFixedHeight(34);
    leCommentaire = markupView(this, "leCommentaire", QColor(), QStringLiteral("Arial"), 15);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(leName);
    right->addWidget(leHint);
    right->addWidget(leSyntaxe);
    right->addWidget(leSwitch);
    right->addWidget(leCommentaire, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 8);
    layout->addWidget(pc_, 321);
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
}

THelpForm::~THelpForm() = default;

QString THelpForm::ShortcutText(const TCustomAbstractAction& action)
{
    return action.shortcut().toString(QKeySequence::NativeText);
}

QString THelpForm::SortKey(const TCustomAbstractAction& action, THelpSortOrder order)
{
    switch (order) {
    case THelpSortOrder::Shortcut: {
        const QString key = ShortcutText(action);
        return (key.isEmpty() ? QStringLiteral("zzz") : key) + action.ScriptName;
    }
    case THelpSortOrder::Switch:
        return (action.Switch.isEmpty() ? QStringLiteral("zzz") : action.Switch) + action.ScriptName;
    case THelpSortOrder::Alphabetical: break;
    }
    return action.ScriptName;
}

void THelpForm::AddActions(const QString& name, const TCustomVTActionList& list)
{
    auto it = std::find_if(pages_.begin(), pages_.end(),
                           [&](const Page& p) { return pc_->tabText(pc_->indexOf(p.list)) == name; });
    if (it == pages_.end()) {
        auto* lb = new QListWidget(pc_);
        lb->setObjectName(QStringLiteral("lb") + QString::number(pages_.size() + 1));
        lb->setToolTip(QStringLiteral("Click with the right button to sort"));
        lb->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(lb, &QListWidget::customContextMenuRequested, this,
                [this, lb](const QPoint& p) { pmenu->popup(lb->viewport()->mapToGlobal(p)); });
        connect(lb, &QListWidget::currentItemChanged, this,
                [this](QListWidgetItem* item) { ShowAction(ItemAction(item)); });
        connect(lb, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ShowAction(ItemAction(item)); });
        connect(lb, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
            if (TCustomAbstractAction* a = ItemAction(item))
                a->trigger();
        });
        pc_->addTab(lb, name);
        pages_.push_back(Page{lb, {}});
        it = pages_.end() - 1;
    }
    for (TCustomAbstractAction* a : list.FrameworkActions())
        it->actions.emplace_back(a);
    // Adding sorts the page alphabetically.
    order_ = THelpSortOrder::Alphabetical;
    fill(*it);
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
    for (const auto& a : page.actions) {
        if (!a)
            continue;
        auto same = std::find_if(keyed.begin(), keyed.end(), [&](const auto& k) { return k.second == a; });
        if (same != keyed.end())
            keyed.erase(same);
        keyed.emplace_back(SortKey(*a, order_), a);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first.compare(y.first, Qt::CaseInsensitive) < 0; });
    page.actions.clear();
    TCustomAbstractAction* selected = ItemAction(page.list->currentItem());
    const QSignalBlocker block(page.list);
    page.list->clear();
    for (const auto& [key, a] : keyed) {
        page.actions.emplace_back(a);
        auto* item = new QListWidgetItem(a->ScriptName, page.list);
        item->setData(ActionRole, QVariant::fromValue(static_cast<QObject*>(a)));
        if (a == selected)
            page.list->setCurrentItem(item);
    }
}

void THelpForm::SortBy(THelpSortOrder order)
{
    order_ = order;
    for (Page& p : pages_)
        fill(p);
    showCurrent();
}

QListWidget* THelpForm::PageList(const QString& page) const
{
    for (const Page& p : pages_)
        if (pc_->tabText(pc_->indexOf(p.list)) == page)
            return p.list;
    return nullptr;
}

std::vector<TCustomAbstractAction*> THelpForm::PageActions(const QString& page) const
{
    std::vector<TCustomAbstractAction*> actions;
    if (QListWidget* list = PageList(page))
        for (int i = 0; i < list->count(); ++i)
            if (TCustomAbstractAction* a = ItemAction(list->item(i)))
                actions.push_back(a);
    return actions;
}

TCustomAbstractAction* THelpForm::ItemAction(const QListWidgetItem* item)
{
    return item ? dynamic_cast<TCustomAbstractAction*>(item->data(ActionRole).value<QObject*>()) : nullptr;
}

void THelpForm::ShowAction(TCustomAbstractAction* a)
{
    if (!a)
        return;
    leName->SetRichText(a->ScriptName + QStringLiteral("    <size 12><color Black>") + ShortcutText(*a)
                        + QStringLiteral("</color></size>"));
    const QString hint = a->statusTip().isEmpty() ? a->toolTip() : a->statusTip();
    leHint->SetRichText(hint);
    leSyntaxe->setPlainText(a->ScriptDeclaration());
    leSwitch->SetRichText(QStringLiteral("<i>Switch:    </i><B><color Navy><size 10>")
                          + (a->Switch.isEmpty() ? QStringLiteral("N/A") : a->SwitchSyntax())
                          + QStringLiteral("</size></color></B>"));
    leCommentaire->SetRichText(a->Comments.join(u'\n'));
}

void THelpForm::showCurrent()
{
    if (auto* list = qobject_cast<QListWidget*>(pc_->currentWidget()))
        ShowAction(ItemAction(list->currentItem()));
}

void THelpForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showCurrent();
}

void THelpForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (OnClose)
        OnClose();
}

}  // namespace ts
