// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host seam: everything the core shows to or asks of the user. The main
// window implements it with widgets, the command line with a console, and the
// tests with a scripted host that records what was shown and answers as told.
// The core never includes a widget header.
//
// Controls are addressed by their control names (objectNames), e.g.
// "cmdDatabaseBackup", "mnuFilReloadData", "lblNoEngineDataAvailable".

#include <QColor>
#include <QString>

enum class MsgIcon { None, Critical, Question, Exclamation, Information };

struct FileDialogRequest {
    QString title;
    QString filter;        // Qt filter text, e.g. "Database files (*.hex)"
    QString initialFolder; // may be empty
    QString initialFile;   // may be empty
};

class Host {
public:
    virtual ~Host() = default;

    // The system ends message lines with character 13 (sometimes 13 10);
    // hosts show them as ordinary line breaks.
    static QString DisplayLines(QString text)
    {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    }

    // Message boxes. Text lines are separated by '\r' (character 13) as the
    // system writes them; hosts show them as line breaks.
    virtual void messageBox(const QString &text, const QString &title, MsgIcon icon) = 0;
    // Returns true for Yes.
    virtual bool askYesNo(const QString &text, const QString &title, MsgIcon icon) = 0;
    // Returns true for OK.
    virtual bool askOkCancel(const QString &text, const QString &title, MsgIcon icon) = 0;

    // File dialogs; an empty result means the user cancelled.
    virtual QString openFileDialog(const FileDialogRequest &request) = 0;
    virtual QString saveFileDialog(const FileDialogRequest &request) = 0;

    // The modal loading popup: showLoadingPopup returns only after
    // unloadLoadingPopup has been called (from inside the event processing
    // that runs while it is shown).
    virtual void showLoadingPopup(const QString &kindName) = 0;
    virtual void unloadLoadingPopup() = 0;

    // Status bar panels by key ("Port", "Base", "Status", "Progress").
    // Colours are status bar colour values (0 black, 255 red).
    virtual void setPanel(const QString &key, const QString &text, int foreColor, bool bold) = 0;
    virtual QString panelText(const QString &key) const = 0;
    virtual void setPanelBold(const QString &key, bool bold) = 0;

    // The percent bar: value and visibility.
    virtual void setPercent(int value) = 0;
    virtual void setPercentVisible(bool visible) = 0;

    // The debug text (UpdateWindow appends through this).
    virtual void appendDebug(const QString &text) = 0;
    // Empties the debug text (tbResponse); every unlock starts a fresh trace.
    virtual void clearDebug() {}
    virtual bool debugOption(const QString &checkBoxName) const = 0;

    // Buttons and menu items by control name.
    virtual void setCaption(const QString &control, const QString &caption) = 0;
    virtual QString caption(const QString &control) const = 0;
    virtual void setEnabled(const QString &control, bool enabled) = 0;
    virtual bool isEnabled(const QString &control) const = 0;
    virtual void setVisible(const QString &control, bool visible) = 0;
    // An invalid QColor stands for the system button-face colour.
    virtual void setBackColor(const QString &control, const QColor &color) = 0;
    virtual QColor backColor(const QString &control) const = 0;
    virtual bool isChecked(const QString &control) const = 0;
    virtual void setChecked(const QString &control, bool checked) = 0;
};
