// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

namespace {

struct Known {
    const char *name;        // object name, or its start when it ends in '_'
    const char *accessible;  // "" keeps the caption as the name
    const char *description; // "" for none (the tool tip then serves)
};

// Controls whose caption is a picture or a number, and those whose label sits
// elsewhere. A name with "%1" takes the number after the object name's '_'.
constexpr Known Table[] = {
    {"cmdControlKey_", "Touch-screen key %1", ""},
    {"cmdTrainControlKey_", "Touch-screen key %1", ""},
    {"cmdTrEngine_", "",
     "Unit of this train, labelled with its engine number. Press it to show that engine's information below."},
    {"cmdRtEngine_", "", "Component of this route. Press it to change or remove the component; the last one adds a component."},
    {"cmdRtEngine", "Component picture", "The component as the base's touch screen shows it."},
    {"cmdIcon_", "Icon %1", ""},
    {"cmdIconCustom", "Custom icon", "The icon of the number typed in the box beside it."},
    {"cmdDebugDetail", "Debug details", "Shows or hides the debug panel below the tabs."},
    {"tbLinkPrev", "Link to previous record", ""},
    {"tbLinkNext", "Link to next record", ""},
    {"tbResponse", "Debug text", "What went over the link, newest line last."},
    {"tbProgressIdle", "Progress", ""},
    {"tvComparison", "Comparison", "The differences found, one record per line; tick the records to write."},
    {"lvBackups", "Backups", "The backups kept by Dorvik, newest first."},
    {"enhStatusBar1", "Status bar", ""},
    {"Percent1", "Progress bar", "How much of the running action is done, in percent."},
    {"scrollEngineNum", "Engine number", "Moves to the next or previous engine."},
    {"scrollTrainNum", "Train number", "Moves to the next or previous train."},
    {"scrollAccNum", "Accessory number", "Moves to the next or previous accessory."},
    {"scrollSwitchNum", "Switch number", "Moves to the next or previous switch."},
    {"scrollRouteNum", "Route number", "Moves to the next or previous route."},
};

const Known *Find(const QString &objectName, QString *number)
{
    for (const Known &k : Table) {
        const QLatin1String key(k.name);
        if (key.endsWith(QLatin1Char('_'))) {
            if (objectName.startsWith(key)) {
                *number = objectName.mid(key.size());
                return &k;
            }
        } else if (objectName == key) {
            return &k;
        }
    }
    return nullptr;
}

bool Interactive(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
           || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QAbstractItemView *>(w)
           || qobject_cast<const QTabBar *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w);
}

// The layout (anywhere below `top`) that holds `w` directly.
QLayout *Holder(QLayout *top, QWidget *w)
{
    if (!top)
        return nullptr;
    if (top->indexOf(w) >= 0)
        return top;
    for (int i = 0; i < top->count(); ++i) {
        if (QLayout *found = Holder(top->itemAt(i)->layout(), w))
            return found;
    }
    return nullptr;
}

QLabel *LabelAt(QLayoutItem *item)
{
    if (!item)
        return nullptr;
    if (auto *label = qobject_cast<QLabel *>(item->widget()))
        return label->pixmap().isNull() && !label->text().isEmpty() ? label : nullptr;
    return nullptr;
}

// The layout below `root` that holds `inner` as one of its items, with the
// item's index.
QLayout *Outer(QLayout *root, QLayout *inner, int *index)
{
    for (int i = 0; root && i < root->count(); ++i) {
        QLayout *child = root->itemAt(i)->layout();
        if (!child)
            continue;
        if (child == inner) {
            *index = i;
            return root;
        }
        if (QLayout *found = Outer(child, inner, index))
            return found;
    }
    return nullptr;
}

// The caption before a control: the nearest label to its left in its grid
// row, or the item before it in a row or column of its own. A control in a
// box of its own inside a grid cell looks at that cell's row.
QLabel *LabelBefore(QWidget *w)
{
    QWidget *parent = w->parentWidget();
    if (!parent || !parent->layout())
        return nullptr;
    QLayout *holder = Holder(parent->layout(), w);
    int index = holder ? holder->indexOf(w) : -1;
    while (holder && index >= 0) {
        if (auto *grid = qobject_cast<QGridLayout *>(holder)) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            for (int c = column - 1; c >= 0; --c) {
                if (QLabel *label = LabelAt(grid->itemAtPosition(row, c)))
                    return label;
            }
            return nullptr;
        }
        // Spacers before it are passed; another control ends the search.
        for (int i = index - 1; i >= 0; --i) {
            QLayoutItem *item = holder->itemAt(i);
            if (QLabel *label = LabelAt(item))
                return label;
            if (item->widget() || item->layout())
                return nullptr;
        }
        // First in a box nested in a row: the row's item before the box.
        QLayout *inner = holder;
        holder = Outer(parent->layout(), inner, &index);
    }
    return nullptr;
}

void Name(QWidget *w)
{
    QString number;
    const Known *known = Find(w->objectName(), &number);
    if (known && w->accessibleDescription().isEmpty() && *known->description)
        w->setAccessibleDescription(QString::fromUtf8(known->description));
    if (!w->accessibleName().isEmpty())
        return;
    if (known && *known->accessible) {
        QString name = QString::fromUtf8(known->accessible);
        if (name.contains(QLatin1String("%1")))
            name = name.arg(number);
        w->setAccessibleName(name);
        return;
    }
    if (!Interactive(w))
        return;
    auto *button = qobject_cast<QAbstractButton *>(w);
    if (button && !button->text().isEmpty())
        return; // Qt reads the caption as it reads now
    if (auto *bar = qobject_cast<QTabBar *>(w)) {
        auto *tabs = qobject_cast<QTabWidget *>(bar->parentWidget());
        const QString owner = tabs && !tabs->accessibleName().isEmpty() ? tabs->accessibleName() : QString();
        bar->setAccessibleName(owner.isEmpty() ? QStringLiteral("Pages") : owner);
        return;
    }
    if (QLabel *label = LabelBefore(w)) {
        // The label's mnemonic reaches the control; a label already tied to
        // another control (a number box and its scroll bar share one) lends
        // its text only.
        if (!label->buddy())
            label->setBuddy(w);
        if (label->buddy() != w || label->parentWidget() != w->parentWidget())
            w->setAccessibleName(AccessibleNames::FromCaption(label->text()));
        return;
    }
    if (!w->toolTip().trimmed().isEmpty())
        w->setAccessibleName(w->toolTip().trimmed());
}

} // namespace

namespace AccessibleNames {

QString FromCaption(const QString &caption)
{
    QString text = caption;
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    text = text.simplified();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

void Apply(QWidget *window)
{
    if (!window)
        return;
    Name(window);
    for (QWidget *w : window->findChildren<QWidget *>()) {
        Name(w);
        // A scroll bar that chooses a record is worked from the keyboard too.
        if (auto *bar = qobject_cast<QScrollBar *>(w); bar && bar->objectName().startsWith(QLatin1String("scroll")))
            bar->setFocusPolicy(Qt::StrongFocus);
        // A box that only shows a value is read by moving onto it.
        if (auto *box = qobject_cast<QLineEdit *>(w); box && box->isReadOnly() && box->focusPolicy() == Qt::NoFocus)
            box->setFocusPolicy(Qt::TabFocus);
    }
}

} // namespace AccessibleNames
