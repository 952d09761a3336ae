#pragma once

// Rendering of a window to PNG files, one per tab and stacked page; used by
// formshot (the form alone) and windowshot (the real window).

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTabWidget>

#include <cstdio>

namespace shot {

// The look the window gives the application (the form alone does not set it).
inline void applyWindowLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor &c) { p.setBrush(role, QBrush(c)); };
    set(QPalette::Window, QColor(53, 53, 53));
    set(QPalette::WindowText, Qt::white);
    set(QPalette::Base, QColor(25, 25, 25));
    set(QPalette::AlternateBase, QColor(53, 53, 53));
    set(QPalette::ToolTipBase, Qt::white);
    set(QPalette::ToolTipText, Qt::white);
    set(QPalette::Text, Qt::white);
    set(QPalette::Button, QColor(53, 53, 53));
    set(QPalette::ButtonText, QColor(204, 229, 229));
    set(QPalette::BrightText, Qt::red);
    set(QPalette::Link, QColor(42, 130, 218));
    set(QPalette::Highlight, QColor(102, 255, 255));
    set(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(p);
}

inline bool save(QWidget *window, const QString &path)
{
    QCoreApplication::processEvents();
    const bool ok = window->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Every tab, and every page of the two stacked widgets, in turn. The form's
// own state is put back afterwards.
inline bool renderPages(QWidget *window, QTabWidget *tabs, const QString &dir, const QString &prefix, bool allTabs)
{
    bool ok = true;
    const int startTab = tabs->currentIndex();
    for (int t = 0; t < tabs->count(); ++t) {
        if (!allTabs && !tabs->isTabVisible(t))
            continue;
        tabs->setCurrentIndex(t);
        const QString tabName = tabs->widget(t)->objectName();
        auto *stack = tabs->widget(t)->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);
        if (!stack || !allTabs) {
            ok &= save(window, QStringLiteral("%1/%2-%3-%4.png").arg(dir, prefix).arg(t).arg(tabName));
            continue;
        }
        const int startPage = stack->currentIndex();
        for (int s = 0; s < stack->count(); ++s) {
            stack->setCurrentIndex(s);
            ok &= save(window, QStringLiteral("%1/%2-%3-%4-%5-%6.png")
                                   .arg(dir, prefix)
                                   .arg(t)
                                   .arg(tabName)
                                   .arg(s, 2, 10, QLatin1Char('0'))
                                   .arg(stack->widget(s)->objectName()));
        }
        stack->setCurrentIndex(startPage);
    }
    tabs->setCurrentIndex(startTab);
    return ok;
}

} // namespace shot
