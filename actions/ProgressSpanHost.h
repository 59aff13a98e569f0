// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ProgressSpanHost: the host every part of the action machinery talks to.
// It passes everything on to the real host (the window, the console, a
// test's scripted host), except while a read made of several link actions
// runs as one (JointRead):
//   - each part's percent is shown within the part's share of the bar, and
//     the bar never goes back while the read runs;
//   - between the parts the bar stays up and the "Status" and "Progress"
//     panels stay bold (the texts pass on as the links set them);
//   - the loading popup stays up: a part's end does not take it down, only
//     the end of the whole read (release()).

#include "Host.h"

class ProgressSpanHost : public Host {
public:
    explicit ProgressSpanHost(Host &inner) : m_inner(inner) {}

    // From here on a link's 0..100 % is shown as from..to %.
    void setSpan(int from, int to);
    bool spanning() const { return m_spanning; }
    // The joint read has ended: the popup comes down, the bar and the two
    // panels show what the links last asked for, the host passes
    // everything on again.
    void release();

    void messageBox(const QString &text, const QString &title, MsgIcon icon) override
    {
        m_inner.messageBox(text, title, icon);
    }
    bool askYesNo(const QString &text, const QString &title, MsgIcon icon) override
    {
        return m_inner.askYesNo(text, title, icon);
    }
    bool askOkCancel(const QString &text, const QString &title, MsgIcon icon) override
    {
        return m_inner.askOkCancel(text, title, icon);
    }
    QString openFileDialog(const FileDialogRequest &request) override { return m_inner.openFileDialog(request); }
    QString saveFileDialog(const FileDialogRequest &request) override { return m_inner.saveFileDialog(request); }
    void showLoadingPopup(const QString &kindName) override { m_inner.showLoadingPopup(kindName); }
    void unloadLoadingPopup() override;
    void setPanel(const QString &key, const QString &text, int foreColor, bool bold) override;
    QString panelText(const QString &key) const override { return m_inner.panelText(key); }
    void setPanelBold(const QString &key, bool bold) override;
    void setPercent(int value) override;
    void setPercentVisible(bool visible) override;
    void appendDebug(const QString &text) override { m_inner.appendDebug(text); }
    void clearDebug() override { m_inner.clearDebug(); }
    bool debugOption(const QString &checkBoxName) const override { return m_inner.debugOption(checkBoxName); }
    void setCaption(const QString &control, const QString &caption) override { m_inner.setCaption(control, caption); }
    QString caption(const QString &control) const override { return m_inner.caption(control); }
    void setEnabled(const QString &control, bool enabled) override { m_inner.setEnabled(control, enabled); }
    bool isEnabled(const QString &control) const override { return m_inner.isEnabled(control); }
    void setVisible(const QString &control, bool visible) override { m_inner.setVisible(control, visible); }
    void setBackColor(const QString &control, const QColor &color) override { m_inner.setBackColor(control, color); }
    QColor backColor(const QString &control) const override { return m_inner.backColor(control); }
    bool isChecked(const QString &control) const override { return m_inner.isChecked(control); }
    void setChecked(const QString &control, bool checked) override { m_inner.setChecked(control, checked); }

private:
    bool ProgressPanel(const QString &key) const;
    void Asked(const QString &key, bool bold);

    Host &m_inner;
    // What the links last asked for, kept while spanning overrides it (a
    // part may have ended under a message box, before the read ended).
    bool m_askedVisible = false;
    bool m_askedStatusBold = false;
    bool m_askedProgressBold = false;
    bool m_spanning = false;
    int m_from = 0;
    int m_to = 100;
    int m_shown = 0;
};
