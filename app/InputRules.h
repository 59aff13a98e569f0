// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the record tabs' text boxes accept: name boxes turn every letter
// into its capital and drop characters a record cannot store, road number
// boxes (and the engine number box) take only digits. Keys that are not
// characters (arrows, Delete, Backspace, shortcuts) work as usual.
//
// Every way text enters a box obeys the rule: typed keys are filtered as
// they come; whatever else the user puts in (a paste from the keyboard or
// the context menu, a drop, the middle mouse button, an input method) is
// filtered once it is in, the part it inserted and nothing else. Text the
// program puts in (a decoded record) is shown as the record holds it.

#include <QObject>

class QLineEdit;
class QMenu;

class InputRules : public QObject {
    Q_OBJECT
public:
    enum class Rule { UpperCase, Digits };

    static void UpperCase(QLineEdit *box);
    static void DigitsOnly(QLineEdit *box);

    // The text a rule lets into the box: upper case, or the digits only.
    static QString Filtered(Rule rule, const QString &typed);
    // The box's context menu, its Paste through the rule (the caller owns
    // the menu).
    QMenu *ContextMenu(QLineEdit *box);
    // The rule a box was given, or none.
    static InputRules *Of(QLineEdit *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InputRules(Rule rule, QLineEdit *box);
    // The box was edited by the user: filter what the edit inserted.
    void Edited(QLineEdit *box);
    void InsertFiltered(QLineEdit *box, const QString &text) const;

    Rule m_rule;
    QString m_before; // the box's text before the edit
    bool m_fixing = false;
};
