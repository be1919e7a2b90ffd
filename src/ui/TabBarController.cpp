/*
 * Keeps a side bar of tab buttons and a stack of pages in step with one selected index. Clicks,
 * the Ctrl+digit keys and callers all go through setSelectedIndex(), which tells the old and new
 * screens, shows the page and marks the button. setViewControllers() replaces the tabs: it empties
 * the pages, rebuilds the buttons and selects the first tab. Both make sure the view is loaded
 * first, because the widgets they use come from loadView().
 */
#include "ui/TabBarController.h"

#include "ui/SeparatorLine.h"
#include "ui/TabBarButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmor {

TabBarController::TabBarController(QObject *parent) : ViewController(parent) {}

QWidget *TabBarController::loadView() {
    auto *root = new QWidget;
    auto *layout = new QHBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabBar = new TabStrip(root);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setAccessibleName(tr("Вкладки"));
    m_tabBar->setAutoFillBackground(true);
    m_tabBar->setBackgroundRole(QPalette::AlternateBase);
    m_tabBar->setFixedWidth(104);
    m_tabLayout = new QVBoxLayout(m_tabBar);
    m_tabLayout->setContentsMargins(6, 10, 6, 10);
    m_tabLayout->setSpacing(4);
    // Exclusive, so checking one button unchecks the others. The ids are tab indexes, given in
    // rebuildTabBar().
    m_buttons = new QButtonGroup(m_tabBar);
    m_buttons->setExclusive(true);
    connect(m_buttons, &QButtonGroup::idClicked, this,
            [this](int index) { setSelectedIndex(index); });
    layout->addWidget(m_tabBar);
    auto *line = new SeparatorLine(Qt::Vertical, root);
    layout->addWidget(line);
    m_pages = new QStackedWidget(root);
    layout->addWidget(m_pages, 1);
    // Nine shortcuts exist however many tabs there are: i = 0 is Ctrl+1, i = 8 is Ctrl+9.
    for (int i = 0; i < 9; ++i) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), root);
        shortcut->setContext(Qt::WindowShortcut);
        // The keys take the listener into the tab's list, not just onto the tab: a focus left on
        // the bar's play button would make Home and Return press Play.
        connect(shortcut, &QShortcut::activated, this, [this, i] {
            setSelectedIndex(i);
            // With five tabs, Ctrl+7 is refused above and the index differs from 6, so the focus
            // stays put. The key of the tab already showing still moves the focus into its list.
            if (i == m_selectedIndex)
                if (ViewController *controller = selectedViewController())
                    controller->focusContent();
        });
    }
    return root;
}

void TabBarController::setViewControllers(const std::vector<ViewController *> &controllers, bool) {
    view();
    m_controllers.clear();
    // Taking a page out of the stack does not delete it; the page stays with whoever holds it.
    while (m_pages->count() > 0)
        m_pages->removeWidget(m_pages->widget(0));
    for (ViewController *controller : controllers) {
        controller->setParent(this);
        controller->m_tabBarController = this;
        m_controllers.emplace_back(controller);
    }
    // Pages are added as they are first shown, so a tab's screen loads its view when it is
    // first needed.
    rebuildTabBar();
    // Forgets the old selection. Otherwise index 0 could count as already selected and be ignored,
    // or a screen of the new set could be told it disappears without having been shown.
    m_selectedIndex = -1;
    if (!m_controllers.empty())
        setSelectedIndex(0);
}

std::vector<ViewController *> TabBarController::viewControllers() const {
    std::vector<ViewController *> list;
    for (const auto &controller : m_controllers)
        list.push_back(controller);
    return list;
}

ViewController *TabBarController::selectedViewController() const {
    if (m_selectedIndex < 0 || m_selectedIndex >= int(m_controllers.size()))
        return nullptr;
    // Null also when the screen was destroyed, as the list holds guarded pointers.
    return m_controllers[m_selectedIndex];
}

void TabBarController::rebuildTabBar() {
    for (QAbstractButton *button : m_buttons->buttons()) {
        m_buttons->removeButton(button);
        // Deleted later, since a rebuild may be running inside this button's own click.
        button->deleteLater();
    }
    // takeAt() hands over the layout item, which is deleted here; the button it stood for is dealt
    // with above.
    while (QLayoutItem *item = m_tabLayout->takeAt(0))
        delete item;
    for (int i = 0; i < int(m_controllers.size()); ++i) {
        ViewController *controller = m_controllers[i];
        const TabBarItem &item = controller->tabBarItem();
        auto *button = new TabBarButton(m_tabBar);
        button->setText(item.title);
        button->setIcon(item.image);
        button->setIconSize(QSize(28, 28));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(64);
        button->setToolTip(QStringLiteral("%1 (Ctrl+%2)").arg(item.title).arg(i + 1));
        button->setAccessibleName(item.title);
        button->setProperty("tag", item.tag);
        // The id is what idClicked passes to setSelectedIndex().
        m_buttons->addButton(button, i);
        m_tabLayout->addWidget(button);
    }
    m_tabLayout->addStretch(1);
}

// An index out of range, or the one already selected, does nothing: no appearance calls and no
// signal.
void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || index >= int(m_controllers.size()) || index == m_selectedIndex)
        return;
    view();
    ViewController *previous = selectedViewController();
    if (previous)
        previous->viewWillDisappear(false);
    // The index changes before the new screen is told, so a screen that asks for the selected tab
    // in viewWillAppear() gets itself.
    m_selectedIndex = index;
    ViewController *controller = m_controllers[index];
    QWidget *page = controller->view();
    if (m_pages->indexOf(page) < 0)
        m_pages->addWidget(page);
    controller->viewWillAppear(false);
    m_pages->setCurrentWidget(page);
    // setChecked() raises toggled but not clicked, so this does not come back here through the
    // button group.
    if (QAbstractButton *button = m_buttons->button(index))
        button->setChecked(true);
    // Tab reaches the selected tab only; the arrows move between the tabs and Return or Space
    // selects, as in any tab list.
    for (QAbstractButton *button : m_buttons->buttons())
        button->setFocusPolicy(button->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    controller->viewDidAppear(false);
    emit selectedIndexChanged(index);
}

} // namespace velmor
