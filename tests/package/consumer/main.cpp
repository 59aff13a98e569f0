// SPDX-License-Identifier: GPL-3.0-or-later
// Places both controls on a window and reads them back.
#include <Percent.h>
#include <enhStatusBar.h>

#include <QApplication>
#include <QTextStream>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    enhStatusBar bar(&window);
    bar.AddPanel(QVariant(), QStringLiteral("Port"));
    bar.setPanelText(QStringLiteral("Port"), QStringLiteral("installed"));
    Percent percent(&window);
    percent.setValue(42);
    QTextStream(stdout) << "controls: " << bar.PanelText(QStringLiteral("Port")) << " " << percent.Value() << "\n";
    return 0;
}
