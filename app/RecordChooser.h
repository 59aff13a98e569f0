// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record choice of a record tab: its number box, its scroll bar and,
// where the tab has one, its "Show active ... only" box.
//
// How this works: every change of the number box (typed or set by the
// program) leads here. A number other than the shown one first asks the
// tab's unsaved-changes question; kept changes put the shown number back.
// A number out of 0..99 paints the box light red and changes nothing else;
// a good one moves the scroll bar (the record-loading guard keeps the bar
// from reacting), becomes the current number, and the record is decoded.
// Moving the scroll bar puts its value into the number box; with "active
// only" checked it searches in the direction of the move for the next
// active record instead, and puts the bar back when there is none. The bar
// stands still while the box moves it (on every tab: echoing the number
// back into the box would ask the question twice), and while the question
// is open.

#include <QObject>
#include <functional>

class QCheckBox;
class QLineEdit;
class QScrollBar;

class RecordChooser : public QObject {
    Q_OBJECT
public:
    struct Parts {
        QLineEdit *box = nullptr;
        QScrollBar *scroll = nullptr;
        QCheckBox *activeOnly = nullptr; // none on the accessory and switch tabs
    };

    RecordChooser(Parts parts, int &current, const bool &guard, QObject *parent);

    // Filled by the tab.
    std::function<bool()> checkForCancel; // true: the user keeps the changes
    std::function<void()> decode;
    std::function<bool(int)> isActive;
    std::function<void(bool)> setGuard;

    void NumberChanged(); // tb...Num_Change
    void ScrollChanged(); // scroll...Num_Change

    // Puts a number into the box as the program does (the change runs).
    void SetNumberText(const QString &text);
    // Shows record `number` from the image as it is now, even when it is the
    // record shown already (then the box would not change and decode
    // nothing); changes of the shown record are asked about first.
    void ShowRecord(int number);
    int BoxNumber() const;

private:
    bool KeepChanges();
    void ReleaseScrollBar();

    Parts m_parts;
    int &m_current;
    const bool &m_guard;
    bool m_asking = false;
};
