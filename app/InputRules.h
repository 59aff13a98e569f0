#pragma once
// What the record tabs' text boxes accept from the keyboard: name boxes
// turn every typed letter into its capital, road number boxes (and the
// engine number box) take only digits. Keys that are not characters
// (arrows, Delete, Backspace, shortcuts) work as usual; a paste from the
// keyboard goes through the same rule.

#include <QObject>

class QLineEdit;

class InputRules : public QObject {
    Q_OBJECT
public:
    enum class Rule { UpperCase, Digits };

    static void UpperCase(QLineEdit *box);
    static void DigitsOnly(QLineEdit *box);

    // The text a rule lets into the box: upper case, or the digits only.
    static QString Filtered(Rule rule, const QString &typed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InputRules(Rule rule, QLineEdit *box);
    Rule m_rule;
};
