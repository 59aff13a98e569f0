// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RecordLock: the fields of a record whose write runs take no input. The
// write sends what the user saw at the click; what is typed meanwhile would
// be wiped by the redisplay at the write's end, without a question. The
// number box, the scroll bar and the "active only" box stay free: the user
// may move on to another record, and edit that one.

#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;

class RecordLock : public QObject {
public:
    // The record's fields on `page`: line edits, lists and key buttons,
    // except the named number box.
    RecordLock(QWidget *page, const char *numberBox, QObject *parent);

    void SetLocked(bool locked);
    bool locked() const { return m_locked; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::vector<QPointer<QWidget>> m_fields;
    bool m_locked = false;
};
