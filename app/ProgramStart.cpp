// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramStart.h"

#include "AppState.h"

#include <QByteArray>
#include <QList>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace ProgramStart {

// Walks the arguments from the second one on and skips any it does not know, so Qt's own options
// pass through untouched. A repeated option is simply set again, and a later --screenshots
// replaces an earlier folder.
Options Parse(int argc, char *argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            o.help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            o.version = true;
        } else if (std::strcmp(a, "--screenshots") == 0) {
            // An empty argument counts as a missing folder. The next argument is taken as the
            // folder even if it starts with a dash, so "--screenshots --help" names a folder
            // "--help". The break stops parsing, so options after the error are never looked at.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                o.error = QStringLiteral("--screenshots needs a folder");
                break;
            }
            o.screenshots = QString::fromLocal8Bit(argv[++i]);
        }
    }
    return o;
}

QString VersionText()
{
    // Joins the title and the three version numbers as "title major.minor.patch".
    return QStringLiteral("%1 %2.%3.%4")
        .arg(QLatin1String(AppConst::AppTitle))
        .arg(DORVIK_VERSION_MAJOR)
        .arg(DORVIK_VERSION_MINOR)
        .arg(DORVIK_VERSION_PATCH);
}

QString HelpText()
{
    return QStringLiteral(
        "Usage: Dorvik [--screenshots FOLDER]\n"
        "\n"
        "The maintenance tool for the Corvane command base: reads and edits the base's\n"
        "records, backs up and restores its database, and writes memory modules, over a\n"
        "serial port or the base's NLX Wi-Fi module. It needs a graphical session.\n"
        "\n"
        "Options:\n"
        "  --screenshots FOLDER  draw the main window on every tab, the about box and the\n"
        "                        loading popup into FOLDER as PNG files, then end (no\n"
        "                        display needed; nothing is opened or saved)\n"
        "  --help                this text\n"
        "  --version             the program's version\n"
        "Qt's own options (-platform, -style, -display ...) are accepted as well.\n"
        "\n"
        "Environment:\n"
        "  DORVIK_SETTINGS   the settings file to use instead of ~/.config/Dorvik/Dorvik.conf\n"
        "                    ($XDG_CONFIG_HOME/Dorvik/Dorvik.conf when XDG_CONFIG_HOME is set)\n"
        "  DORVIK_LOOPBACK_SEARCH  prefixes such as 127.0.0 that keep the Wi-Fi module\n"
        "                    search on this machine (demos and trials)\n"
        "  XDG_DATA_HOME     the backup library is $XDG_DATA_HOME/Dorvik/backups\n"
        "                    (~/.local/share/Dorvik/backups)\n"
        "  XDG_STATE_HOME    the debug logs are in $XDG_STATE_HOME/Dorvik/log\n"
        "                    (~/.local/state/Dorvik/log)\n"
        "  QT_QPA_PLATFORM   offscreen runs without a display (a headless check)\n"
        "\n"
        "Serial ports, the settings file and the command line companion dorvik-cli are\n"
        "described in the user's guide (Help in the window) and in the README\n"
        "(/usr/share/doc/dorvik/README.md); see also the manual pages dorvik-cli(1) and\n"
        "dorvik-basesim(1).\n");
}

// The checks run in a fixed order: a usage error beats --help, and --help beats --version. A usage
// error gives status 2, --help and --version give 0, and -1 tells the caller to go on and start
// the window.
int Answer(const Options &options)
{
    if (!options.error.isEmpty()) {
        QTextStream(stderr) << "Dorvik: " << options.error << "\nTry 'Dorvik --help'.\n";
        return 2;
    }
    if (options.help) {
        QTextStream(stdout) << HelpText();
        return 0;
    }
    if (options.version) {
        QTextStream(stdout) << VersionText() << '\n' << AppConst::LicenceNotice << '\n';
        return 0;
    }
    return -1;
}

QString NoDisplayText()
{
    // Separates an unset DISPLAY from one that is set but could not be reached, and names the
    // value in the second case.
    const QByteArray display = qgetenv("DISPLAY");
    const QString why = display.isEmpty()
                            ? QStringLiteral("DISPLAY is not set")
                            : QStringLiteral("cannot connect to DISPLAY=%1").arg(QString::fromLocal8Bit(display));
    return QStringLiteral("Dorvik: no display (%1): Dorvik needs a graphical session (the desktop, or ssh -X); "
                          "for a headless check set QT_QPA_PLATFORM=offscreen.")
        .arg(why);
}

namespace {

// A platform message held back while a DisplayGuard lives. The category is copied because the
// context's pointer is only good during the handler call.
struct Held {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// The handler that was installed before the guard. Everything not held goes on to it; while it is
// null, messages are printed to stderr in Qt's log format.
QtMessageHandler g_previous = nullptr;
// Non-null exactly while a DisplayGuard lives. Guard only holds messages while it is set, and
// Guard itself is installed only then.
QList<Held> *g_held = nullptr;

void Emit(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previous) {
        g_previous(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    std::fflush(stderr);
}

// The platform failed for want of a display, not for a plugin that is
// missing or was named wrongly.
bool NoDisplay()
{
    // A QT_QPA_PLATFORM that names neither xcb nor wayland (offscreen, say, or a misspelled name)
    // is not a display failure, so Qt's own message is shown instead. An empty value means Qt
    // chose the platform itself, and the checks go on.
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!asked.isEmpty() && !asked.contains(QLatin1String("xcb")) && !asked.contains(QLatin1String("wayland")))
        return false;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    // Both variables are set here, so the held qt.qpa warnings decide: Qt reports the failed
    // connection among them before its fatal message.
    for (const Held &h : *g_held) {
        if (h.text.contains(QLatin1String("connect to display"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void Guard(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // _Exit ends at once with status 1. It bypasses Qt's abort, the previous handler and any
    // destructors, so only the single line reaches stderr.
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin")) && NoDisplay()) {
        std::fprintf(stderr, "%s\n", NoDisplayText().toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Held warnings are replayed before the fatal text so they come out in the order they arrived.
    // Clearing the list keeps the destructor from printing them a second time.
    if (type == QtFatalMsg && g_held) {
        // Some other failure (a plugin missing or asked for by a wrong
        // name): Qt's own words, with what led to it.
        for (const Held &h : *g_held)
            Emit(h.type, QMessageLogContext(nullptr, 0, nullptr, h.category.constData()), h.text);
        g_held->clear();
    }
    // The prefix test matches every platform category, such as "qt.qpa.xcb".
    const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    // Fatal messages are never held: they must reach the previous handler, which ends the program.
    if (platform && g_held && type != QtFatalMsg) {
        g_held->append({type, QByteArray(context.category), text});
        return;
    }
    Emit(type, context, text);
}

} // namespace

DisplayGuard::DisplayGuard()
{
    // The list exists before the handler is installed, so Guard never runs with g_held null.
    g_held = new QList<Held>;
    g_previous = qInstallMessageHandler(Guard);
}

DisplayGuard::~DisplayGuard()
{
    // The previous handler is restored first; the held messages are then replayed to it in arrival
    // order and the list is freed.
    qInstallMessageHandler(g_previous);
    QList<Held> *held = g_held;
    g_held = nullptr;
    for (const Held &h : *held) {
        const QMessageLogContext context(nullptr, 0, nullptr, h.category.constData());
        Emit(h.type, context, h.text);
    }
    delete held;
    g_previous = nullptr;
}

FontWarmUp::FontWarmUp()
{
    // Qt has loaded fontconfig already; Dorvik does not link it itself.
    // Loading the configuration twice at once is safe in fontconfig: the
    // second one to finish is dropped.
    using InitFunction = int (*)();
    // RTLD_DEFAULT searches the libraries already loaded. Where fontconfig is not among them, no
    // thread starts, and Join and the destructor do nothing.
    if (auto init = reinterpret_cast<InitFunction>(dlsym(RTLD_DEFAULT, "FcInit")))
        m_thread = std::thread(init);
}

FontWarmUp::~FontWarmUp()
{
    Join();
}

void FontWarmUp::Join()
{
    // The joinable test lets Join be called any number of times, including once more by the
    // destructor.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace ProgramStart
