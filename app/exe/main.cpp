// Program entry: the application object and its one main window.
#include "radio/vorna_glue.h"
#include "ui/updatesdialog.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    // The worker reaches the radio module of Vorna units through the radio
    // library; install it before the window starts the worker.
    vorna_install_glue();
    auto window = std::make_unique<updatesdialog>();
    // A top-level window with close and minimise buttons and no maximise
    // button; its size is fixed by its form.
    window->setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window->show();
    const int result = app->exec();
    // The window first: its destructor stops the worker and waits for its thread.
    window.reset();
    app.reset();
    return result;
}
