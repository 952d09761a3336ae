#pragma once

#include <QObject>

class QWidget;

// For the time it lives (the form's setupUi), puts each page of the form's
// tab and stacked widgets under its container as soon as uic names it.
// uic builds a page without a parent and adds it to its container once the
// page is complete. Moving a complete page whose widgets carry style sheets
// into a styled window makes the style re-polish every widget in it, once
// per level of nesting (a stacked page inside a tab twice), all work that
// showing the window does again. A page already in place is not moved, so
// the style polishes each widget once, at the first show. The widget tree
// and every property end as uic leaves them.
class EarlyPageParenting : public QObject
{
public:
    struct Page {
        const char *page;
        const char *container;
    };

    EarlyPageParenting(QWidget *form, const Page *pages, int count);
    ~EarlyPageParenting() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pageNamed(QWidget *page, const QString &name);

    QWidget *form;
    const Page *pages;
    int count;
};
