// Dialog templates: Qt Designer forms in the resources, loaded at run time.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QDialog;

namespace gearloft {

// Builds the form at resourcePath as a new widget owned by parent; null when
// the form is missing or cannot be read.
QWidget* LoadTemplate(const QString& resourcePath, QWidget* parent);

// Loads the form at resourcePath (":/gearloft/dialog/145.ui") and gives its
// size, title, font and controls to `dialog`. Controls marked invisible in
// the form stay hidden. False when the form is missing or cannot be read.
bool LoadTemplateInto(QDialog& dialog, const QString& resourcePath);

// For forms that someone else wrote (a skin's template): builds only the
// standard widget classes (QWidget, QFrame, QLabel, QPushButton, QLineEdit,
// QComboBox) and no plugin; an element of any other class is left out with
// everything inside it. Null, with the reason in *whyNot, when the form is
// missing or cannot be read.
QWidget* LoadStandardTemplate(const QString& resourcePath, QWidget* parent, QString* whyNot);

// A control of one of the program's own templates (`templateId`, 102 or
// 141). These ship with the program, so a missing control is a build fault:
// the program stops with its name instead of running without it.
template <typename T>
T* RequireChild(QWidget* form, const char* name, int templateId) {
    T* child = form->findChild<T*>(QLatin1String(name));
    if (child == nullptr) {
        qFatal("Gearloft: dialog template %d has no control %s", templateId, name);
    }
    return child;
}

// A control of a template that someone else wrote, by name and kind; null,
// with what is wrong added to `problems`, when it is missing or of another
// kind.
template <typename T>
T* FindControl(QWidget* form, const char* name, QStringList& problems) {
    QWidget* widget = form->findChild<QWidget*>(QLatin1String(name));
    if (widget == nullptr) {
        problems << QStringLiteral("no control %1").arg(QLatin1String(name));
        return nullptr;
    }
    T* control = qobject_cast<T*>(widget);
    if (control == nullptr) {
        problems << QStringLiteral("control %1 is a %2, not a %3")
                        .arg(QLatin1String(name), QLatin1String(widget->metaObject()->className()),
                             QLatin1String(T::staticMetaObject.className()));
    }
    return control;
}

}  // namespace gearloft
