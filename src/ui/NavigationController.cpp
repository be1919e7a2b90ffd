/*
 * Keeps a stack of screens and shows the top one under a bar with a back button, a title and the
 * screen's own buttons. Push and pop change m_stack, switch the page and then call connectTop(),
 * which moves the signal connections to the new top screen and fills the bar and the toolbar from
 * it. The bar and the pages exist only after loadView(), so a push asks for the view first.
 * Requests to search, refresh or take the focus go to the top screen.
 */
#include "ui/NavigationController.h"
#include "ui/PlainText.h"

#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/ElidingLabel.h"
#include "ui/Images.h"
#include "ui/RefreshControl.h"
#include "ui/SeparatorLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmor {

namespace {
// In pixels, for the text of the back button alone, without its icon.
constexpr int kBackTitleWidth = 160;
} // namespace

// No view is made here: loadView() later adds a page for each screen the stack holds by then.
NavigationController::NavigationController(ViewController *rootViewController, QObject *parent)
    : ViewController(parent) {
    if (rootViewController) {
        rootViewController->setParent(this);
        rootViewController->m_navigationController = this;
        m_stack.push_back(rootViewController);
        setTitle(rootViewController->title());
    }
}

QWidget *NavigationController::loadView() {
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_layout = layout;

    m_bar = new QWidget(root);
    m_bar->setObjectName(QStringLiteral("navigationBar"));
    m_bar->setAccessibleName(tr("Панель навигации"));
    m_bar->setMinimumHeight(48);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(8, 4, 8, 4);
    m_backButton = new QToolButton(m_bar);
    m_backButton->setIcon(Images::themed(QStringLiteral("go-previous"), QStringLiteral("back")));
    m_backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backButton->setAutoRaise(true);
    m_backButton->setToolTip(tr("Назад (Alt+Left)"));
    connect(m_backButton, &QToolButton::clicked, this, [this] { popViewControllerAnimated(true); });
    bar->addWidget(m_backButton);
    m_leftButtons = new QHBoxLayout;
    bar->addLayout(m_leftButtons);
    bar->addStretch(1);
    // A screen's title may be a playlist's name, plain and of any length: cut with "…" where
    // the bar is short of room, at its whole width where it is not.
    m_titleLabel = new ElidingLabel(m_bar);
    // ElidingLabel ignores its size hint by default, which between two stretches would leave it no
    // width of its own. Preferred lets the hint count, while the minimum hint of 0 still allows
    // the title to shrink.
    m_titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    m_titleLabel->setFont(titleFont);
    // Named by its text (the screen's title), as a screen reader reads a label.
    bar->addWidget(m_titleLabel);
    // With the stretch before the title this shares the spare room equally, so the title is
    // centred between the button groups, not in the whole bar.
    bar->addStretch(1);
    m_rightButtons = new QHBoxLayout;
    bar->addLayout(m_rightButtons);
    m_refreshBusy = new ActivityIndicatorView(ActivityIndicatorView::StyleGray, m_bar);
    m_refreshBusy->setAccessibleName(tr("Обновляется"));
    bar->addWidget(m_refreshBusy);
    m_refreshButton = new QToolButton(m_bar);
    m_refreshButton->setIcon(
        Images::themed(QStringLiteral("view-refresh"), QStringLiteral("refresh")));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setToolTip(tr("Обновить (F5)"));
    m_refreshButton->setAccessibleName(tr("Обновить"));
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { refreshByListener(); });
    bar->addWidget(m_refreshButton);
    layout->addWidget(m_bar);

    auto *line = new SeparatorLine(Qt::Horizontal, root);
    layout->addWidget(line);

    m_pages = new QStackedWidget(root);
    layout->addWidget(m_pages, 1);

    // The toolbar is made once a screen has items for it (ensureToolbar): a QToolBar probes
    // every image format plugin for its extension icon, a cost the first window need not pay.

    auto *back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), root);
    // Works only while the focus is inside this view, so two navigation views in one window do not
    // compete for the same keys.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] { popViewControllerAnimated(true); });

    // Screens put on the stack before the view existed get their pages now, bottom to top. A
    // stacked widget shows the first page added to it, so the top one has to be chosen afterwards.
    for (auto &controller : m_stack)
        if (controller)
            m_pages->addWidget(controller->view());
    if (!m_stack.empty() && m_stack.back())
        m_pages->setCurrentWidget(m_stack.back()->view());
    // Last, because it fills the bar and so needs the widgets made above.
    connectTop();
    return root;
}

// Null for an empty stack, and also when the top entry's screen has been destroyed elsewhere:
// callers have to check.
ViewController *NavigationController::topViewController() const {
    return m_stack.empty() ? nullptr : m_stack.back().data();
}

// Bottom to top. An entry whose screen is gone stays in the list as null, so the positions match
// the stack.
std::vector<ViewController *> NavigationController::viewControllers() const {
    std::vector<ViewController *> list;
    for (const auto &controller : m_stack)
        list.push_back(controller);
    return list;
}

void NavigationController::pushViewController(ViewController *controller, bool animated) {
    if (!controller)
        return;
    // Has to come before the stack grows: a first call runs loadView(), which adds pages for all
    // screens in m_stack and would already include the new one.
    view();
    if (ViewController *top = topViewController())
        top->viewWillDisappear(animated);
    // The screen now belongs to this controller and is destroyed with it unless it is popped
    // earlier.
    controller->setParent(this);
    controller->m_navigationController = this;
    m_stack.push_back(controller);
    QWidget *page = controller->view();
    m_pages->addWidget(page);
    // Called before the page is switched, so the screen can prepare its content before it is seen.
    controller->viewWillAppear(animated);
    m_pages->setCurrentWidget(page);
    connectTop();
    controller->viewDidAppear(animated);
    // When the screen places no focus itself, the page is tried first, then its focus proxy or the
    // next widget in the focus chain. Without this the keyboard focus could stay behind with the
    // covered screen.
    if (!controller->focusContent()) {
        page->setFocus();
        if (QWidget *focus = page->focusProxy() ? page->focusProxy() : page->nextInFocusChain())
            focus->setFocus(Qt::OtherFocusReason);
    }
    // Sent after the page, the bar and the focus have been set, so receivers find the new screen
    // in place.
    emit topViewControllerChanged();
}

// The root screen is never popped: with one screen left this returns null and changes nothing. The
// returned screen is already due for deletion, so a caller may use it only until control is back
// in the event loop.
ViewController *NavigationController::popViewControllerAnimated(bool animated) {
    if (m_stack.size() <= 1)
        return nullptr;
    QPointer<ViewController> popped = m_stack.back();
    m_stack.pop_back();
    if (popped) {
        popped->viewWillDisappear(animated);
        // Asking an unloaded screen for its view would build one just to remove it. removeWidget()
        // takes the page out of the stack without deleting it.
        if (popped->isViewLoaded())
            m_pages->removeWidget(popped->view());
        popped->m_navigationController = nullptr;
        // The screen goes away; work it started checks its guarded pointer before touching it.
        popped->deleteLater();
    }
    if (ViewController *top = topViewController()) {
        top->viewWillAppear(animated);
        m_pages->setCurrentWidget(top->view());
        top->viewDidAppear(animated);
        if (!top->focusContent()) {
            top->view()->setFocus();
            if (QWidget *next = top->view()->nextInFocusChain())
                next->setFocus(Qt::OtherFocusReason);
        }
    }
    connectTop();
    emit topViewControllerChanged();
    return popped;
}

// Run after each change of the stack. The old connections go first, so a covered screen that
// changes its title or items no longer touches the bar.
void NavigationController::connectTop() {
    disconnect(m_titleConnection);
    disconnect(m_itemsConnection);
    disconnect(m_toolbarConnection);
    ViewController *top = topViewController();
    if (top) {
        m_titleConnection =
            connect(top, &ViewController::titleChanged, this, [this] { updateBar(); });
        m_itemsConnection =
            connect(top, &ViewController::barButtonItemsChanged, this, [this] { updateBar(); });
        m_toolbarConnection =
            connect(top, &ViewController::toolbarItemsChanged, this, [this] { updateToolbar(); });
        // The controller takes its own title from the root screen only; screens pushed over it
        // leave that title as it was.
        if (m_stack.size() == 1)
            setTitle(top->title());
    }
    updateBar();
    updateToolbar();
}

namespace {
// The buttons are made anew for each change of the screen's items (pressing "Изменить" brings
// "Убрать всё"): the item of a button that had the focus keeps it on its new button, so the
// listener is not left with the focus nowhere.
void fillButtons(QHBoxLayout *layout, const QList<BarButtonItem *> &items, QWidget *parent) {
    // Only compared with the new items, never followed. The focus carries over when the same item
    // object is in the new list.
    QAction *focusedItem = nullptr;
    // takeAt() hands over the layout item but not its widget, so the two are freed separately. The
    // focus is read before hide(), which would move it on.
    while (QLayoutItem *old = layout->takeAt(0)) {
        if (QWidget *widget = old->widget()) {
            if (auto *button = qobject_cast<QToolButton *>(widget); button && button->hasFocus())
                focusedItem = button->defaultAction();
            // Hidden at once, since deletion waits for the event loop; that wait also matters when
            // the click being handled came from this very button.
            widget->hide();
            widget->deleteLater();
        }
        delete old;
    }
    for (BarButtonItem *item : items) {
        auto *button = new QToolButton(parent);
        button->setDefaultAction(item);
        button->setAutoRaise(true);
        button->setToolButtonStyle(item->icon().isNull() ? Qt::ToolButtonTextOnly
                                                         : Qt::ToolButtonTextBesideIcon);
        // Named by the item's text as it changes ("Изменить", then "Готово").
        button->setAccessibleName(item->text());
        // The button is the context object, so the connection ends with it and the lambda cannot
        // run on a deleted button.
        QObject::connect(item, &QAction::changed, button,
                         [button, item] { button->setAccessibleName(item->text()); });
        layout->addWidget(button);
        if (item == focusedItem)
            button->setFocus(Qt::OtherFocusReason);
    }
}
} // namespace

// Rebuilds the whole bar from the top screen, whichever part changed. Before loadView() there is
// no bar and nothing to do; loadView() catches up through connectTop().
void NavigationController::updateBar() {
    if (!m_bar)
        return;
    ViewController *top = topViewController();
    const QString title = top ? PlainText::oneLine(top->title()) : QString();
    m_titleLabel->setFullText(title);
    m_titleLabel->setAccessibleName(title);
    // The screen below the top: with three screens on the stack this is index 1. With one screen
    // there is nowhere to go back to and the button is hidden.
    if (m_stack.size() > 1 && m_stack[m_stack.size() - 2]) {
        const QString previous = PlainText::oneLine(m_stack[m_stack.size() - 2]->title());
        // The previous screen's title, cut to a back button's width: the bar's room belongs to
        // this screen's title. The whole of it is the button's name.
        m_backButton->setText(PlainText::forButton(
            m_backButton->fontMetrics().elidedText(previous, Qt::ElideRight, kBackTitleWidth)));
        m_backButton->setAccessibleName(tr("Назад: %1").arg(previous));
        m_backButton->show();
    } else {
        m_backButton->hide();
    }
    fillButtons(m_leftButtons, top ? top->leftBarButtonItems() : QList<BarButtonItem *>(), m_bar);
    fillButtons(m_rightButtons, top ? top->rightBarButtonItems() : QList<BarButtonItem *>(), m_bar);

    // The previous screen's control, or one this screen has since replaced, must not drive the
    // indicator any more.
    disconnect(m_refreshConnection);
    m_refreshControl = top ? top->refreshControl() : nullptr;
    m_refreshButton->setVisible(m_refreshControl != nullptr);
    // Serves both the signal and the first state, as a control may already be refreshing when its
    // screen comes to the top. The button is disabled meanwhile, so it cannot start a second
    // refresh.
    auto showBusy = [this](bool refreshing) {
        if (refreshing)
            m_refreshBusy->startAnimating();
        else
            m_refreshBusy->stopAnimating();
        m_refreshButton->setEnabled(!refreshing);
    };
    if (m_refreshControl) {
        m_refreshConnection =
            connect(m_refreshControl, &RefreshControl::refreshingChanged, this, showBusy);
        showBusy(m_refreshControl->isRefreshing());
    } else {
        // Stops an indicator left running by the screen shown before.
        showBusy(false);
    }
}

// Below the pages, the last item of the view's layout.
void NavigationController::ensureToolbar() {
    if (m_toolbar || !m_layout)
        return;
    m_toolbar = new QToolBar(m_layout->parentWidget());
    m_toolbar->setAccessibleName(tr("Панель инструментов"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->hide();
    m_layout->addWidget(m_toolbar);
}

void NavigationController::updateToolbar() {
    ViewController *top = topViewController();
    const QList<BarButtonItem *> items = top ? top->toolbarItems() : QList<BarButtonItem *>();
    // Made at the first need and then kept: a later screen without items only hides it.
    if (!items.isEmpty())
        ensureToolbar();
    if (!m_toolbar)
        return;
    // Takes the actions off the toolbar; the items themselves stay with their owner and can be
    // added again.
    m_toolbar->clear();
    for (BarButtonItem *item : items) {
        if (item->isFlexibleSpace()) {
            // A toolbar has no stretch of its own, so an empty expanding widget takes the spare
            // room. One on each side of a button centres it.
            auto *spacer = new QWidget(m_toolbar);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            m_toolbar->addWidget(spacer);
        } else if (item->widgetAction()) {
            // The item's custom widget is shown through its widget action; adding the item itself
            // would give an ordinary button.
            m_toolbar->addAction(item->widgetAction());
        } else {
            m_toolbar->addAction(item);
            // A toolbar's buttons take no keyboard focus by default: these are the screen's
            // own controls and Tab reaches them.
            if (QWidget *button = m_toolbar->widgetForAction(item)) {
                // The toolbar makes the button in addAction(), so this has to be repeated after
                // each refill.
                button->setFocusPolicy(Qt::TabFocus);
                button->setAccessibleName(item->text());
            }
        }
    }
    m_toolbar->setVisible(!items.isEmpty());
}

// False when there is no screen or the screen has no use for the request, so the caller can try
// something else.
bool NavigationController::focusSearchField() {
    ViewController *top = topViewController();
    return top && top->focusSearchField();
}

bool NavigationController::refreshByListener() {
    ViewController *top = topViewController();
    return top && top->refreshByListener();
}

// A navigation controller used as a screen passes the request on to its own top screen in the same
// way.
bool NavigationController::focusContent() {
    ViewController *top = topViewController();
    return top && top->focusContent();
}

// The top screen appears together with this controller. Screens under it are told when a pop
// uncovers them.
void NavigationController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (ViewController *top = topViewController())
        top->viewWillAppear(animated);
}

} // namespace velmor
