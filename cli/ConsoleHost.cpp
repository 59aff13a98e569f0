// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleHost.h"

#include "Clock.h"
#include "DebugLog.h"

#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

// m_tty is fixed for the host's life. When stderr is a terminal, status is drawn as one bar line
// that is redrawn in place; otherwise each status change is echoed as a line of its own.
ConsoleHost::ConsoleHost(Clock *clock)
    : m_clock(clock)
    , m_tty(isatty(STDERR_FILENO) == 1)
{
}

static void errLine(const QString &line)
{
    // Each line is flushed at once, so it is out before the next step runs, even when stderr is a
    // file or a pipe.
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

ConsoleHost::~ConsoleHost()
{
    for (const QString &line : m_statusEcho.Flush())
        errLine(Line(line));
}

QString ConsoleHost::Line(const QString &text) const
{
    // Parts that become empty only after trimming are dropped by the removeAll below, so blank or
    // whitespace-only lines leave no stray "; ". For example, "Base not found.\n  check the
    // cable\nretry" becomes "Base not found. check the cable; retry", with "PREFIX: " before it
    // when linePrefix is set.
    QStringList parts = DisplayLines(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &part : parts)
        part = part.trimmed();
    parts.removeAll(QString());
    // One line per message; a line that ends a sentence is followed by the
    // next as the next sentence, not glued to it with a semicolon.
    QString body;
    for (const QString &part : parts) {
        if (!body.isEmpty()) {
            const QChar end = body.back();
            body += end == QLatin1Char('.') || end == QLatin1Char('!') || end == QLatin1Char('?') || end == QLatin1Char(':')
                        ? QStringLiteral(" ")
                        : QStringLiteral("; ");
        }
        body += part;
    }
    return linePrefix.isEmpty() ? body : linePrefix + QStringLiteral(": ") + body;
}

void ConsoleHost::messageBox(const QString &text, const QString &, MsgIcon icon)
{
    if (quiet) {
        messages << text;
        sawCritical = sawCritical || icon == MsgIcon::Critical;
        return;
    }
    // The bar line has no newline and each redraw starts with a carriage return, so the line is
    // ended here first; otherwise the message would be written over the bar.
    if (m_barDrawn) {
        std::fputc('\n', stderr);
        m_barDrawn = false;
    }
    // Status lines still held back are written before the message, so the two keep the order in
    // which they happened.
    for (const QString &line : m_statusEcho.Flush())
        errLine(Line(line));
    messages << text;
    if (icon == MsgIcon::Critical)
        sawCritical = true;
    errLine(Line(text));
}

bool ConsoleHost::askYesNo(const QString &text, const QString &, MsgIcon)
{
    for (const QString &line : m_statusEcho.Flush())
        errLine(Line(line));
    // The question is printed with the fixed answer after it, as in "Overwrite? [yes]". Nothing is
    // read from stdin; the result is always the answer field.
    errLine(Line(text) + (answer ? QStringLiteral(" [yes]") : QStringLiteral(" [no]")));
    return answer;
}

bool ConsoleHost::askOkCancel(const QString &text, const QString &title, MsgIcon icon)
{
    return askYesNo(text, title, icon);
}

QString ConsoleHost::openFileDialog(const FileDialogRequest &)
{
    if (filePaths.empty())
        return QString();
    // Paths are taken front first and made absolute against the current directory. Each dialog
    // consumes one, and save dialogs draw from this same queue.
    QString p = QFileInfo(filePaths.front()).absoluteFilePath();
    filePaths.pop_front();
    return p;
}

QString ConsoleHost::saveFileDialog(const FileDialogRequest &request)
{
    return openFileDialog(request);
}

void ConsoleHost::showLoadingPopup(const QString &)
{
    m_popupOpen = true;
    // The clock is handed a condition that stays true until unloadLoadingPopup clears the flag.
    // Without a clock the call returns at once and the flag simply stays set.
    if (m_clock)
        m_clock->waitWhile([this] { return m_popupOpen; });
}

void ConsoleHost::unloadLoadingPopup()
{
    m_popupOpen = false;
}

void ConsoleHost::setPanel(const QString &key, const QString &text, int, bool)
{
    // An unchanged text is ignored, so repeating the same status neither echoes it again nor
    // redraws.
    if (m_panels.value(key) == text)
        return;
    m_panels[key] = text;
    // Only the Status panel is echoed, and only without a terminal. StatusEcho decides which lines
    // come out now and may hold some back until Flush.
    if (showStatus && !quiet && key == QLatin1String("Status") && !m_tty) {
        for (const QString &line : m_statusEcho.Take(text))
            errLine(Line(line));
    }
    // On a terminal any panel change redraws, though the bar itself shows only the Status panel.
    if (m_tty)
        drawProgress();
}

QString ConsoleHost::panelText(const QString &key) const
{
    return m_panels.value(key);
}

void ConsoleHost::setPanelBold(const QString &, bool)
{
}

void ConsoleHost::setPercent(int value)
{
    if (value == m_percent)
        return;
    m_percent = value;
    if (m_tty)
        drawProgress();
}

void ConsoleHost::setPercentVisible(bool visible)
{
    m_percentVisible = visible;
    if (!visible && m_barDrawn) {
        // A carriage return followed by the ANSI erase-to-end-of-line sequence wipes the bar, so
        // the next output starts on a clean line.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_barDrawn = false;
    }
}

void ConsoleHost::drawProgress()
{
    if (!showStatus || quiet)
        return;
    const QString status = m_panels.value(QStringLiteral("Status"));
    QString line;
    if (m_percentVisible) {
        const int p = qBound(0, m_percent, 100);
        // Example: m_percent 45 gives 45*30/100 = 13 '#' and 17 '.', then the number right-aligned
        // in three columns: "[#############.................]  45% Reading".
        const int filled = p * 30 / 100;
        line = QStringLiteral("[%1%2] %3% %4")
                   .arg(QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char('.')))
                   .arg(m_percent, 3)
                   .arg(status);
    } else {
        line = status;
    }
    std::fputs(("\r\033[K" + line).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    m_barDrawn = true;
}

void ConsoleHost::appendDebug(const QString &text)
{
    if (log)
        log->Append(text);
    // The log always gets the raw text. The verbose echo writes the display form with no line
    // prefix and no added newline.
    if (verbose) {
        std::fputs(DisplayLines(text).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
}

bool ConsoleHost::debugOption(const QString &checkBoxName) const
{
    // --verbose shows the network link's raw text too (without its keep-alives).
    return verbose && checkBoxName == QLatin1String("chkShowFullPDI");
}

void ConsoleHost::setCaption(const QString &control, const QString &caption)
{
    m_captions[control] = caption;
}

QString ConsoleHost::caption(const QString &control) const
{
    return m_captions.value(control);
}

void ConsoleHost::setEnabled(const QString &control, bool enabled)
{
    m_enabled[control] = enabled;
}

bool ConsoleHost::isEnabled(const QString &control) const
{
    // A control never set counts as enabled, while isChecked below treats a control never set as
    // unchecked.
    return m_enabled.value(control, true);
}

void ConsoleHost::setVisible(const QString &, bool)
{
}

void ConsoleHost::setBackColor(const QString &control, const QColor &color)
{
    m_colors[control] = color;
}

QColor ConsoleHost::backColor(const QString &control) const
{
    return m_colors.value(control);
}

bool ConsoleHost::isChecked(const QString &control) const
{
    return m_checked.value(control, false);
}

void ConsoleHost::setChecked(const QString &control, bool checked)
{
    m_checked[control] = checked;
}
