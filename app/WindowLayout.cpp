// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowLayout.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

namespace {

constexpr const char *Frames[] = {"frmEngineData", "frmTrainData", "frmAccData",
                                  "frmSwitchData", "frmRouteData", "frmBaseData"};
constexpr const char *NameBoxes[] = {"tbEngineName", "tbTrainName", "tbAccName",
                                     "tbSwitchName", "tbRouteName", "tbBaseName"};
// How much of its width a name box gives up in a narrow window, in average
// characters: the longest names still read whole, of ordinary letters.
constexpr int NameBoxGives = 8;

QGridLayout *GridOf(QWidget *w)
{
    return w && w->parentWidget() ? qobject_cast<QGridLayout *>(w->parentWidget()->layout()) : nullptr;
}

// The name box grows with its column, between a narrower minimum and the
// width of a whole name of wide capitals; its column takes the frame's
// spare width before any other.
int LetNameBoxGrow(QLineEdit *box)
{
    QGridLayout *grid = GridOf(box);
    const int full = box->minimumWidth();
    if (!grid || full <= 0)
        return 0;
    const int narrow = std::max(box->sizeHint().width(), full - NameBoxGives * box->fontMetrics().averageCharWidth());
    box->setMinimumWidth(narrow);
    box->setMaximumWidth(full);
    box->setSizePolicy(QSizePolicy::Expanding, box->sizePolicy().verticalPolicy());
    grid->setAlignment(box, Qt::Alignment());
    const int index = grid->indexOf(box);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setColumnStretch(c, c == column ? 1 : 0);
    return full - narrow;
}

// The record frame at the top left of its page, no wider than its fields
// read well at and no taller than they need.
void KeepFrameToItsFields(QWidget *frame, int growth)
{
    QWidget *contents = frame->parentWidget();
    auto *cell = contents ? qobject_cast<QGridLayout *>(contents->layout()) : nullptr;
    if (!cell)
        return;
    frame->layout()->activate();
    frame->setMaximumWidth(frame->sizeHint().width() + growth);
    cell->setAlignment(frame, Qt::AlignTop);
    // The frame takes the width up to its maximum; the page's layout then
    // keeps to the left and leaves the rest empty.
    frame->setSizePolicy(QSizePolicy::Expanding, frame->sizePolicy().verticalPolicy());
    cell->setAlignment(Qt::AlignLeft);
    // The no-data frame lies over the record: as wide, and down to the
    // page's foot.
    for (QObject *child : contents->children()) {
        auto *other = qobject_cast<QGroupBox *>(child);
        if (other && other != frame && other->objectName().startsWith(QLatin1String("frmNo")))
            other->setMaximumWidth(frame->maximumWidth());
    }
}

// Shows the empty engine box's text exactly while the engine's name label
// is hidden.
class EngineInfoWatch : public QObject {
public:
    EngineInfoWatch(QLabel *value, QLabel *empty)
        : QObject(empty), m_value(value), m_empty(empty)
    {
        value->installEventFilter(this);
        Follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_value
            && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            Follow();
        return false;
    }

private:
    void Follow() { m_empty->setVisible(m_value->isHidden()); }
    QLabel *m_value;
    QLabel *m_empty;
};

void SteadyTrainTab(QWidget *window)
{
    // Labels that come and go keep their room: nothing below them moves.
    for (const char *name : {"lblClickOnTrain", "lblEngInfo_0", "lblEngInfo_1", "lblEngInfo_2", "lblEngInfo_3",
                             "lblTrEngineName", "lblTrRoadNum", "lblTrLocoType", "lblTrControlType"}) {
        if (auto *w = window->findChild<QWidget *>(QLatin1String(name))) {
            QSizePolicy policy = w->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            w->setSizePolicy(policy);
        }
    }
    auto *box = window->findChild<QGroupBox *>(QStringLiteral("frmEngineInfo"));
    auto *value = window->findChild<QLabel *>(QStringLiteral("lblTrEngineName"));
    auto *grid = box ? qobject_cast<QGridLayout *>(box->layout()) : nullptr;
    if (!grid || !value || box->findChild<QLabel *>(QStringLiteral("lblEngInfoEmpty")))
        return;
    auto *empty = new QLabel(QString::fromLatin1(WindowLayout::EngineInfoEmpty), box);
    empty->setObjectName(QStringLiteral("lblEngInfoEmpty"));
    empty->setWordWrap(true);
    // It reads within the room the engine's four lines take, and asks for no
    // more: the box keeps one height.
    empty->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    empty->setEnabled(false); // a hint, drawn as such
    grid->addWidget(empty, 0, 0, std::max(1, grid->rowCount()), std::max(1, grid->columnCount()));
    new EngineInfoWatch(value, empty);
}

} // namespace

namespace WindowLayout {

void Apply(QWidget *window)
{
    SteadyTrainTab(window);
    for (int i = 0; i < int(std::size(Frames)); ++i) {
        auto *frame = window->findChild<QWidget *>(QLatin1String(Frames[i]));
        auto *name = window->findChild<QLineEdit *>(QLatin1String(NameBoxes[i]));
        if (!frame || frame->property("keptToFields").toBool())
            continue;
        frame->setProperty("keptToFields", true);
        const int growth = name && frame->isAncestorOf(name) ? LetNameBoxGrow(name) : 0;
        KeepFrameToItsFields(frame, growth);
    }
}

} // namespace WindowLayout
