// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for Dorvik's start-up: a bare Qt Widgets window, started the
// same way. With DORVIK_EXIT_WHEN_SHOWN set it says "shown" on standard
// output once the window has been painted for the first time and ends, as
// Dorvik does; otherwise it stays up (the idle reference). With --text the
// window also shows one line of text, which costs every program the font
// set-up on its first paint.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

class ShownProbe : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(640, 480);
    if (app.arguments().contains(QStringLiteral("--text"))) {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Status: Ready"), &window));
    }
    ShownProbe probe;
    if (qEnvironmentVariableIsSet("DORVIK_EXIT_WHEN_SHOWN"))
        window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
