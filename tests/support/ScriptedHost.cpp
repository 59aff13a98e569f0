// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedHost.h"

void ScriptedHost::messageBox(const QString &text, const QString &title, MsgIcon icon)
{
    messages.push_back({text, title, icon});
}

bool ScriptedHost::askYesNo(const QString &text, const QString &title, MsgIcon icon)
{
    // Every question is recorded; answers are taken from the front of the queue, and an empty
    // queue answers true.
    questions.push_back({text, title, icon});
    if (answers.empty())
        return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

bool ScriptedHost::askOkCancel(const QString &text, const QString &title, MsgIcon icon)
{
    // OK/Cancel shares the Yes/No queue and record, so a test scripts both kinds in one order.
    return askYesNo(text, title, icon);
}

QString ScriptedHost::openFileDialog(const FileDialogRequest &request)
{
    fileRequests.push_back(request);
    // An empty queue returns an empty path, which the program sees as a cancelled dialog.
    if (fileAnswers.empty())
        return QString();
    QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

QString ScriptedHost::saveFileDialog(const FileDialogRequest &request)
{
    // Save dialogs share the open dialog's queue and record.
    return openFileDialog(request);
}

void ScriptedHost::showLoadingPopup(const QString &kindName)
{
    popupsShown << kindName;
    // popupOpen is set before the hook runs, so the hook can unload the popup and the wait ends at
    // once; with a clock the call blocks until unloadLoadingPopup clears the flag, and without one
    // it returns immediately.
    popupOpen = true;
    if (onPopupShown)
        onPopupShown();
    if (m_clock)
        m_clock->waitWhile([this] { return popupOpen; });
}

void ScriptedHost::unloadLoadingPopup()
{
    popupOpen = false;
    // Every unload is counted, even when no popup is open.
    ++popupUnloads;
}

void ScriptedHost::setPanel(const QString &key, const QString &text, int foreColor, bool bold)
{
    panels[key] = Panel{text, foreColor, bold};
    // panels keeps only the latest state, while panelHistory gets an entry for every call,
    // repeated text included.
    panelHistory << key + QLatin1Char('=') + text;
}

QString ScriptedHost::panelText(const QString &key) const
{
    return panels.value(key).text;
}

void ScriptedHost::setPanelBold(const QString &key, bool bold)
{
    // An unknown key creates a panel with empty text and colour 0, and this change is not added to
    // panelHistory.
    panels[key].bold = bold;
}

void ScriptedHost::setPercent(int value)
{
    percent = value;
}

void ScriptedHost::setPercentVisible(bool v)
{
    percentVisible = v;
}

void ScriptedHost::appendDebug(const QString &text)
{
    debugText += text;
}

bool ScriptedHost::debugOption(const QString &checkBoxName) const
{
    // Unset options read false; in the same way, unset controls read enabled, unchecked, with no
    // caption and an invalid colour.
    return debugOptions.value(checkBoxName, false);
}

void ScriptedHost::setCaption(const QString &control, const QString &caption)
{
    captions[control] = caption;
}

QString ScriptedHost::caption(const QString &control) const
{
    return captions.value(control);
}

void ScriptedHost::setEnabled(const QString &control, bool e)
{
    enabled[control] = e;
}

bool ScriptedHost::isEnabled(const QString &control) const
{
    return enabled.value(control, true);
}

void ScriptedHost::setVisible(const QString &control, bool v)
{
    visible[control] = v;
}

void ScriptedHost::setBackColor(const QString &control, const QColor &color)
{
    backColors[control] = color;
}

QColor ScriptedHost::backColor(const QString &control) const
{
    return backColors.value(control, QColor());
}

bool ScriptedHost::isChecked(const QString &control) const
{
    return checked.value(control, false);
}

void ScriptedHost::setChecked(const QString &control, bool c)
{
    checked[control] = c;
}
