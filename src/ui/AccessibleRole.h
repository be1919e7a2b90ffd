// AccessibleRole: how a widget class tells Qt's accessibility which interface stands for it.
// Qt asks each installed factory with every class name of a widget's chain, its own first; these
// answer only for the exact class named, so a subclass with a factory of its own keeps it. The
// factory is installed once, however many widgets of the class are made.
//
// Threads: main thread only.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLatin1String>

namespace velmor {

namespace accessible_detail {

template <typename Widget> Widget *exactly(const QString &className, QObject *object) {
    if (className != QLatin1String(Widget::staticMetaObject.className()))
        return nullptr;
    return qobject_cast<Widget *>(object);
}

template <typename Widget, typename Accessible>
QAccessibleInterface *makeAccessible(const QString &className, QObject *object) {
    Widget *widget = exactly<Widget>(className, object);
    return widget ? new Accessible(widget) : nullptr;
}

template <typename Widget, QAccessible::Role role>
QAccessibleInterface *makeAccessibleWithRole(const QString &className, QObject *object) {
    Widget *widget = exactly<Widget>(className, object);
    return widget ? new QAccessibleWidget(widget, role) : nullptr;
}

template <QAccessible::InterfaceFactory factory> void installFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace accessible_detail

// Widget is known by an Accessible made from it (Accessible(Widget *)), for a class whose
// interface says more than a role.
template <typename Widget, typename Accessible> void registerAccessible() {
    accessible_detail::installFactoryOnce<accessible_detail::makeAccessible<Widget, Accessible>>();
}

// Widget is known by a role alone; its name and state are those Qt gives any widget.
template <typename Widget, QAccessible::Role role> void registerAccessibleRole() {
    accessible_detail::installFactoryOnce<
        accessible_detail::makeAccessibleWithRole<Widget, role>>();
}

} // namespace velmor
