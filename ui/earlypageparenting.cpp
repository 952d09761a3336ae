#include "ui/earlypageparenting.h"

#include <QApplication>
#include <QEvent>
#include <QStackedWidget>
#include <QTabWidget>

#include <memory>

EarlyPageParenting::EarlyPageParenting(QWidget *form, const Page *pages, int count)
    : form(form), pages(pages), count(count)
{
    qApp->installEventFilter(this);
}

EarlyPageParenting::~EarlyPageParenting()
{
    qApp->removeEventFilter(this);
}

bool EarlyPageParenting::eventFilter(QObject *watched, QEvent *event)
{
    // A widget is told of its creation at the end of its QWidget
    // construction; uic names a page right after constructing it.
    if (event->type() == QEvent::Create && watched->isWidgetType() && !watched->parent() && watched != form) {
        auto *page = static_cast<QWidget *>(watched);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(page, &QObject::objectNameChanged, this, [this, page, connection](const QString &name) {
            disconnect(*connection);
            pageNamed(page, name);
        });
    }
    return false;
}

void EarlyPageParenting::pageNamed(QWidget *page, const QString &name)
{
    for (int i = 0; i < count; ++i) {
        if (name != QLatin1String(pages[i].page))
            continue;
        QWidget *container = form->findChild<QWidget *>(QLatin1String(pages[i].container));
        // A tab widget keeps its pages in a stacked widget of its own.
        if (auto *tabs = qobject_cast<QTabWidget *>(container))
            container = tabs->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // Anywhere else the container's own adding moves the page, as without us.
        if (qobject_cast<QStackedWidget *>(container))
            page->setParent(container);
        return;
    }
}
