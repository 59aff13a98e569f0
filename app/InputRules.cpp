#include "InputRules.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

InputRules::InputRules(Rule rule, QLineEdit *box)
    : QObject(box)
    , m_rule(rule)
{
    box->installEventFilter(this);
}

void InputRules::UpperCase(QLineEdit *box)
{
    if (box)
        new InputRules(Rule::UpperCase, box);
}

void InputRules::DigitsOnly(QLineEdit *box)
{
    if (box)
        new InputRules(Rule::Digits, box);
}

QString InputRules::Filtered(Rule rule, const QString &typed)
{
    if (rule == Rule::UpperCase) {
        // A name is stored one byte per character (Latin-1). A character
        // outside it cannot be stored and is dropped; one whose capital is
        // outside it (ÿ, µ) stays as typed rather than becoming a capital
        // whose low byte is another letter.
        QString out;
        for (QChar c : typed) {
            if (c.unicode() > 0xFF)
                continue;
            const QString upper = QString(c).toUpper();
            bool storable = true;
            for (QChar u : upper)
                storable &= u.unicode() <= 0xFF;
            out += storable ? upper : QString(c);
        }
        return out;
    }
    QString digits;
    for (QChar c : typed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

bool InputRules::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (!box || event->type() != QEvent::KeyPress || box->isReadOnly())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::Paste)) {
        box->insert(Filtered(m_rule, QApplication::clipboard()->text()));
        return true;
    }
    const QString text = key->text();
    // Control characters (Backspace among them) and keys without a
    // character pass untouched.
    if (text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7F)
        return QObject::eventFilter(watched, event);
    const QString allowed = Filtered(m_rule, text);
    if (allowed == text)
        return QObject::eventFilter(watched, event);
    if (!allowed.isEmpty())
        box->insert(allowed);
    return true; // the key itself is dropped
}
