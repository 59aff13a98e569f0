// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A host for tests: records everything shown and answers questions and file
// dialogs from queues the test fills. An empty answer queue answers Yes/OK
// and cancels file dialogs.

#include "Clock.h"
#include "Host.h"

#include <QHash>
#include <QStringList>
#include <deque>

class ScriptedHost : public Host {
public:
    struct Message {
        QString text;
        QString title;
        MsgIcon icon;
    };
    struct Panel {
        QString text;
        int foreColor = 0;
        bool bold = false;
    };

    // With a clock, showLoadingPopup waits on it until the popup is unloaded.
    explicit ScriptedHost(Clock *clock = nullptr)
        : m_clock(clock)
    {
    }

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
    void clearDebug() override { debugText.clear(); }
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

    // Script
    std::deque<bool> answers;        // for askYesNo / askOkCancel
    std::deque<QString> fileAnswers; // for the file dialogs ("" = cancel)
    QHash<QString, bool> debugOptions;

    // Record
    std::vector<Message> messages;
    std::vector<Message> questions;
    std::vector<FileDialogRequest> fileRequests;
    QHash<QString, Panel> panels;
    QStringList panelHistory; // "key=text" in order of change
    int percent = 0;
    bool percentVisible = false;
    QString debugText;
    QHash<QString, QString> captions;
    QHash<QString, bool> enabled;
    QHash<QString, bool> visible;
    QHash<QString, QColor> backColors;
    QHash<QString, bool> checked;
    QStringList popupsShown;
    bool popupOpen = false;
    int popupUnloads = 0;
    // Called while the popup is up, before waiting (tests may drive the action here).
    std::function<void()> onPopupShown;

private:
    Clock *m_clock;
};
