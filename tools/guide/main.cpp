// SPDX-License-Identifier: GPL-3.0-or-later
// dorvik-guide: renders the user's guide from its Markdown chapters into a
// PDF (see GuideRenderer.h). A build tool; it is not installed.

#include "GuideRenderer.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QTextStream>

// Runs in one of two modes: with --list-screenshots it only prints the names the chapters use,
// otherwise it renders the guide. It exits with 2 for a missing option, 1 for a failure, 0 on
// success.
int main(int argc, char *argv[])
{
    // Fonts need a GUI application, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The PDF writer lays out its fonts in hash order: with a seed that
    // changes per run, the same chapters would give a different file.
    QHashSeed::setDeterministicGlobalSeed();
    // Built only after the platform variable and hash seed are set, since the application reads
    // the platform when it is constructed.
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders Dorvik's user's guide to PDF."));
    parser.addHelpOption();
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("Folder of the chapters (*.md)."),
                                    QStringLiteral("dir"));
    const QCommandLineOption shots(QStringLiteral("screenshots"),
                                   QStringLiteral("Folder of the pictures `Dorvik --screenshots` wrote."),
                                   QStringLiteral("dir"));
    const QCommandLineOption version(QStringLiteral("program-version"),
                                     QStringLiteral("Version shown on the title page."), QStringLiteral("text"));
    const QCommandLineOption icon(QStringLiteral("icon"), QStringLiteral("Picture for the title page."),
                                  QStringLiteral("file"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("The PDF to write."),
                                    QStringLiteral("file"));
    const QCommandLineOption list(QStringLiteral("list-screenshots"),
                                  QStringLiteral("Print the screenshot names the chapters use, and exit."));
    parser.addOptions({source, shots, version, icon, output, list});
    parser.process(app);

    // Both modes read the chapters, so --source is checked before the mode is chosen.
    if (!parser.isSet(source)) {
        err << "dorvik-guide: --source is required\n";
        return 2;
    }
    // List mode returns here, so it needs only --source; the options checked below are never
    // required for it.
    if (parser.isSet(list)) {
        QString error;
        const QStringList names = GuideRenderer::ScreenshotNames(parser.value(source), &error);
        // A non-empty error counts as failure even if some names came back, and nothing is printed
        // to stdout then.
        if (!error.isEmpty()) {
            err << "dorvik-guide: " << error << "\n";
            return 1;
        }
        for (const QString &name : names)
            out << name << "\n";
        return 0;
    }
    if (!parser.isSet(output) || !parser.isSet(shots) || !parser.isSet(version)) {
        err << "dorvik-guide: --screenshots, --program-version and --output are required\n";
        return 2;
    }

    GuideOptions options;
    options.sourceDir = parser.value(source);
    options.screenshotDir = parser.value(shots);
    options.version = parser.value(version);
    options.output = parser.value(output);
    options.iconPath = parser.value(icon);
    // The --icon value may be empty when the option is not given; it is passed on as it is.
    const GuideResult result = GuideRenderer::Render(options);
    // Missing screenshots are warnings only: the guide is still written, with a placeholder for
    // each.
    for (const QString &name : result.missingScreenshots)
        err << "dorvik-guide: warning: screenshot " << name << " is missing from " << options.screenshotDir
            << " (drawn as a placeholder)\n";
    // A failed outline does not fail the run; the PDF is kept without bookmarks.
    if (result.ok && !result.bookmarksMissing.isEmpty())
        err << "dorvik-guide: warning: the guide has no bookmarks: " << result.bookmarksMissing << "\n";
    // Warnings are printed before this check, so they still appear when rendering fails.
    if (!result.ok) {
        err << "dorvik-guide: " << result.error << "\n";
        return 1;
    }
    out << "dorvik-guide: " << options.output << " (" << result.pageCount << " pages)\n";
    return 0;
}
