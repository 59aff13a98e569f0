// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's host: no window and no prompts. Messages and status go
// to stderr, a progress bar is drawn on stderr when it is a terminal, file
// dialogs are answered with the paths given on the command line, and
// questions get the answer the command was started with.

#include "Host.h"
#include "StatusEcho.h"

#include <QHash>
#include <QStringList>
#include <deque>
#include <functional>

class Clock;
class DebugLog;

class ConsoleHost : public Host {
public:
    explicit ConsoleHost(Clock *clock = nullptr);
    // Writes a status line still held back.
    ~ConsoleHost() override;

    void messageBox(const QString &text, const QString &title, MsgIcon icon) override;
    bool askYesNo(const QString &text, const QString &title, MsgIcon icon) override;
    bool askOkCancel(const QString &text, const QString &title, MsgIcon icon) override;
    QString openFileDialog(const FileDialogRequest &request) override;
    QString saveFileDialog(const FileDialogRequest &request) override;
    void showLoadingPopup(const QString &kindName) override;
    void unloadLoadingPopup() override;
    void setPanel(const QString &key, const QString &text, int foreColor, bool bold) override;
    QString panelText(const QString &key) const override;
    void setPanelBold(const QString &key, bool bold) override;
    void setPercent(int value) override;
    void setPercentVisible(bool visible) override;
    void appendDebug(const QString &text) override;
    bool debugOption(const QString &checkBoxName) const override;
    void setCaption(const QString &control, const QString &caption) override;
    QString caption(const QString &control) const override;
    void setEnabled(const QString &control, bool enabled) override;
    bool isEnabled(const QString &control) const override;
    void setVisible(const QString &control, bool visible) override;
    void setBackColor(const QString &control, const QColor &color) override;
    QColor backColor(const QString &control) const override;
    bool isChecked(const QString &control) const override;
    void setChecked(const QString &control, bool checked) override;

    // Paths handed out, in order, by the file dialogs (an empty queue cancels).
    std::deque<QString> filePaths;
    // Answer to every question (the command line never waits for a user).
    bool answer = true;
    // Echo the link's debug text to stderr (--verbose).
    bool verbose = false;
    // Where the link's debug text is also written (--log FILE), or none.
    DebugLog *log = nullptr;
    // Every message shown, and whether any was a critical one.
    QStringList messages;
    bool sawCritical = false;
    // Print status panel changes to stderr.
    bool showStatus = true;
    // Nothing on stderr at all (messages are still recorded): a command run
    // by a timer says only its one line of failure, itself.
    bool quiet = false;
    // What starts every line the host writes: "dorvik-cli COMMAND", so that
    // a message reads the same whether the command or the core wrote it.
    QString linePrefix;
    // One line of `text` (its own line breaks become "; ") after the prefix.
    QString Line(const QString &text) const;

private:
    void drawProgress();

    Clock *m_clock;
    bool m_tty;
    bool m_popupOpen = false;
    bool m_percentVisible = false;
    int m_percent = 0;
    bool m_barDrawn = false;
    StatusEcho m_statusEcho;
    QHash<QString, QString> m_panels;
    QHash<QString, QString> m_captions;
    QHash<QString, bool> m_enabled;
    QHash<QString, QColor> m_colors;
    QHash<QString, bool> m_checked;
};
