// What the window system that a GUI test runs on lets a program do. The GUI
// tests run on Qt's offscreen platform and once more on Wayland (scripts/test);
// a test of what a platform does not offer skips there, saying why.
#pragma once

#include <QGuiApplication>
#include <QString>
#include <QWidget>

namespace gearloft::testing {

// Wayland neither places a client's windows where it asks nor tells it
// where they are.
inline bool PlatformPlacesWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Why keyboard shortcuts cannot reach `window`, or empty when they can: a
// compositor without a keyboard (the headless one of the tests) never makes
// a window active.
inline QString NoKeyboardFocus(const QWidget& window) {
    return window.isActiveWindow() ? QString()
                                   : QStringLiteral(
                                         "the window system gave the window no "
                                         "keyboard focus (it has no keyboard)");
}

}  // namespace gearloft::testing
