// Helpers of the main window's tests: a spy on every signal of the window, and a closer for the
// modal boxes a test provokes.
#pragma once

#include "window/kivocapture.h"

#include <CDisplay.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTimer>

#include <map>
#include <memory>

Q_DECLARE_METATYPE(QCloseEvent*)

namespace windowtest {

// One QSignalSpy per signal of kivocapture, by signal name.
class AllSignals {
public:
    explicit AllSignals(kivocapture& window)
    {
        qRegisterMetaType<QCloseEvent*>("QCloseEvent*");
        qRegisterMetaType<CDisplay*>("CDisplay*");
        const QMetaObject& meta = kivocapture::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies[QString::fromLatin1(method.name())] = std::make_unique<QSignalSpy>(&window, method);
        }
    }

    int count() const { return int(m_spies.size()); }
    QSignalSpy& operator[](const QString& name) { return *m_spies.at(name); }

    // The name of every signal that fired, once per emission, in name order.
    QStringList fired() const
    {
        QStringList names;
        for (const auto& [name, spy] : m_spies)
            for (int i = 0; i < spy->count(); ++i)
                names << name;
        return names;
    }

    void clear()
    {
        for (auto& entry : m_spies)
            entry.second->clear();
    }

private:
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
};

// Closes every message box that shows up while it lives, counting them.
class BoxCloser {
public:
    BoxCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    ++closed;
                    texts << box->windowTitle() + "|" + box->text();
                    box->accept();
                }
        });
        m_timer.start(10);
    }

    int closed = 0;
    QStringList texts;

private:
    QTimer m_timer;
};

} // namespace windowtest
