// Finding a window's controls in the window tests.
#pragma once

#include <stdexcept>
#include <string>

#include <QString>
#include <QWidget>

namespace tvm::test {

// The control `name` of `window`, found by its object name as the form names
// it; never a control of another window that `window` owns (the installer
// window owns windows whose controls have the same names). Throws when the
// window has none.
template <class T = QWidget>
T* control(const QWidget* window, const char* name) {
    for (T* c : window->findChildren<T*>(QString::fromLatin1(name))) {
        const QObject* owner = c->isWidgetType() ? c : c->parent();
        if (owner && owner->isWidgetType() && static_cast<const QWidget*>(owner)->window() == window) return c;
    }
    throw std::runtime_error(std::string("no control ") + name + " in " + window->objectName().toStdString());
}

}  // namespace tvm::test
