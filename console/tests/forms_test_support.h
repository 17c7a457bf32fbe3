#pragma once
// Shared by the tests of the console's windows: screenshots for reviewers, and finding
// controls by name.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>

namespace wd::test {

// Saves a picture of the window as build/screenshots/NAME.png, so a reviewer can look
// at it.
void SaveScreenshot(QWidget* window, const std::string& name);

// The child of Window with that object name; the test fails when there is none.
template <class T> T* Find(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(name);
    if (!child)
        ADD_FAILURE() << "no control " << name;
    return child;
}

} // namespace wd::test
