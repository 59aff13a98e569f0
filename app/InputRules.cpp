// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputRules.h"

#include <QApplication>
#include <QClipboard>
#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QLineEdit>

#include <algorithm>

InputRules::InputRules(Rule rule, QLineEdit *box)
    : QObject(box)
    , m_rule(rule)
    , m_before(box->text())
{
    box->installEventFilter(this);
    // textEdited comes before textChanged, and only for the user's edits;
    // m_before follows every change, the program's too.
    connect(box, &QLineEdit::textEdited, this, [this, box] { Edited(box); });
    connect(box, &QLineEdit::textChanged, this, [this, box] {
        if (!m_fixing)
            m_before = box->text();
    });
}

void InputRules::Edited(QLineEdit *box)
{
    if (m_fixing)
        return;
    const QString now = box->text();
    const QString before = m_before;
    // The inserted part lies between what the edit left alone at both ends.
    qsizetype head = 0;
    while (head < now.size() && head < before.size() && now[head] == before[head])
        ++head;
    qsizetype tail = 0;
    while (tail < now.size() - head && tail < before.size() - head
           && now[now.size() - 1 - tail] == before[before.size() - 1 - tail])
        ++tail;
    const QString inserted = now.mid(head, now.size() - head - tail);
    QString allowed = Filtered(m_rule, inserted);
    if (allowed == inserted) {
        m_before = now;
        return;
    }
    const int room = box->maxLength() - int(head + tail);
    if (allowed.size() > room)
        allowed.truncate(std::max(0, room));
    const QString fixed = now.left(head) + allowed + now.right(tail);
    m_fixing = true;
    box->setText(fixed);
    box->setCursorPosition(int(head + allowed.size()));
    m_fixing = false;
    m_before = fixed;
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

InputRules *InputRules::Of(QLineEdit *box)
{
    return box ? box->findChild<InputRules *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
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

void InputRules::InsertFiltered(QLineEdit *box, const QString &text) const
{
    // Filtered before the box cuts it to its length, so that dropped
    // characters do not take the room of the ones that are kept.
    box->insert(Filtered(m_rule, text));
}

QMenu *InputRules::ContextMenu(QLineEdit *box)
{
    QMenu *menu = box->createStandardContextMenu();
    // The menu's Paste goes through the rule like every other paste. The
    // box's own menu names its entries by their (translated) captions only.
    const QString pasteCaption = QLineEdit::tr("&Paste");
    for (QAction *action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) != pasteCaption)
            continue;
        action->setObjectName(QStringLiteral("edit-paste"));
        disconnect(action, &QAction::triggered, box, nullptr);
        connect(action, &QAction::triggered, box, [this, box] {
            InsertFiltered(box, QApplication::clipboard()->text());
        });
    }
    return menu;
}

bool InputRules::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (!box || box->isReadOnly())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        auto *request = static_cast<QContextMenuEvent *>(event);
        QMenu *menu = ContextMenu(box);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(request->globalPos());
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasText())
            return QObject::eventFilter(watched, event);
        if (drop->source() != box) {
            box->deselect();
            box->setCursorPosition(box->cursorPositionAt(drop->position().toPoint()));
            InsertFiltered(box, drop->mimeData()->text());
            drop->acceptProposedAction();
            box->setFocus(Qt::OtherFocusReason);
            return true;
        }
        // A move inside the box carries text that is in it already; the
        // net of Edited catches anything else.
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::Paste)) {
        InsertFiltered(box, QApplication::clipboard()->text());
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
