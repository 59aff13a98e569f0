// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordTabs.h"

#include "ControlLook.h"
#include "Host.h"
#include "IconCatalogue.h"
#include "TouchScreenKeys.h"
#include "RecordChooser.h"
#include "RecordCodes.h"
#include "RecordDisplay.h"
#include "SaveRollback.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QPushButton>
#include <QLineEdit>
#include <QWidget>

namespace RecordTabs {

namespace {

QString KindName(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Engine: return QString();
    case RecordKind::Train: return QStringLiteral("Train");
    case RecordKind::Acc: return QStringLiteral("Acc");
    case RecordKind::Switch: return QStringLiteral("Switch");
    case RecordKind::Route: return QStringLiteral("Route");
    case RecordKind::Base: return QStringLiteral("Base");
    }
    return QString();
}

QWidget *Find(QWidget *page, const QString &name)
{
    return page ? page->findChild<QWidget *>(name) : nullptr;
}

} // namespace

void RaiseNoDataFrame(QWidget *page, RecordKind kind)
{
    QWidget *frame = Find(page, QStringLiteral("frmNo%1DataAvailable").arg(KindName(kind)));
    if (!frame)
        return;
    // The record's frame was made straight on the page; it joins the no-data
    // frame in its cell, so that both follow the window's size.
    if (auto *cell = qobject_cast<QGridLayout *>(frame->parentWidget()->layout())) {
        for (QObject *child : page->children()) {
            auto *record = qobject_cast<QGroupBox *>(child);
            if (record && record != frame) {
                cell->addWidget(record, 0, 0);
                break;
            }
        }
    }
    // Opaque, so that no control of the record shows through it.
    frame->setAutoFillBackground(true);
    frame->raise();
}

void FitNameBox(QLineEdit *box)
{
    // Room for the longest name of the widest capitals, as the line edit
    // itself measures its text.
    constexpr int widest = 31;
    const QMargins text = box->textMargins();
    const QMargins contents = box->contentsMargins();
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    const int width = box->fontMetrics().horizontalAdvance(QString(widest, QLatin1Char('W'))) + 2 * 2 + text.left()
                      + text.right() + contents.left() + contents.right() + 2;
    const QSize size = box->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, box->sizeHint().height()), box);
    box->setMinimumWidth(std::max(box->minimumWidth(), size.width()));
}

void ShowNoData(QWidget *page, RecordKind kind, bool shown)
{
    const QString k = KindName(kind);
    const QString names[] = {QStringLiteral("frmNo%1DataAvailable").arg(k),
                             QStringLiteral("lblNo%1DataAvailable").arg(k),
                             QStringLiteral("cmdReload%1Data").arg(kind == RecordKind::Engine ? QStringLiteral("Engine") : k)};
    for (const QString &name : names) {
        if (QWidget *w = Find(page, name))
            w->setVisible(shown);
    }
}

void InitEngineLists(QComboBox *locoType, QComboBox *controlType, QComboBox *soundType, QComboBox *tsdbLeft,
                     QComboBox *tsdbRight)
{
    const auto locoList = RecordCodes::LocoTypeList();
    for (int p = 0; p < int(locoList.size()) && p < locoType->count(); ++p)
        locoType->setItemData(p, int(locoList[size_t(p)].code));
    for (QComboBox *list : {locoType, controlType, soundType})
        list->setCurrentIndex(-1);
    for (QComboBox *list : {tsdbLeft, tsdbRight}) {
        for (int i = 0; i < list->count(); ++i)
            list->setItemData(i, int(IconCatalogue::Groups[size_t(i)].code));
        list->setCurrentIndex(-1);
    }
}

void HideNoDataFrame(QWidget *page, RecordKind kind)
{
    if (QWidget *frame = Find(page, QStringLiteral("frmNo%1DataAvailable").arg(KindName(kind))))
        frame->hide();
}

void InitSimpleKind(EditorContext &ctx, QWidget *page, RecordKind kind, RecordChooser &chooser, QLineEdit *box)
{
    ctx.editors.loadingRecord = false;
    if (!ctx.state.isLoaded(kind)) {
        const QSignalBlocker block(box);
        box->clear();
        ShowNoData(page, kind, true);
        return;
    }
    HideNoDataFrame(page, kind);
    // Record 1 is shown from the records just read, even when it was the
    // one shown before them; changes of that record are asked about first.
    chooser.ShowRecord(1);
}

bool CompareField(QWidget *field, const QString &now, const QString &loaded)
{
    const bool differs = now != loaded;
    ControlLook::Paint(field, differs ? ControlLook::Changed() : ControlLook::WindowColour());
    return differs;
}

bool SavesBlocked(const EditorContext &ctx)
{
    return ctx.editors.savesBlocked || (ctx.ActionRunning && ctx.ActionRunning());
}

bool Save(EditorContext &ctx, RecordKind kind, int number, const std::function<void()> &encode)
{
    if (SavesBlocked(ctx))
        return false;
    SaveRollback &write = ctx.editors.write;
    write.Begin(ctx.state.image, kind, number);
    ctx.editors.decodesAtSave = ctx.editors.decodes[size_t(kind)];
    encode();
    write.SetUnits(SaveRollback::UnitsOf(kind, number, ctx.state.blockFlags, ctx.state.useComPort));
    if (ctx.WriteRecord)
        ctx.WriteRecord(kind, number);
    // Still pending with nothing running: the link did not take the write
    // (port closed, socket not connected). The base has none of it.
    if (write.pending() && !(ctx.ActionRunning && ctx.ActionRunning()) && ctx.EndWrite)
        ctx.EndWrite(kind, false, 0);
    if (!(ctx.ActionRunning && ctx.ActionRunning()))
        ctx.state.writeRebuildsList = false;
    return true;
}

bool KeepChanges(EditorContext &ctx, RecordKind kind, int number)
{
    // Those changes are on their way to the base: nothing to lose.
    const SaveRollback &write = ctx.editors.write;
    if (write.pending() && write.kind() == kind && write.number() == number)
        return false;
    return !ctx.host.askYesNo(RecordDisplay::UnsavedChangesText(kind, number), RecordDisplay::UnsavedChangesTitle(),
                              MsgIcon::Question);
}

bool CompareKeys(EditorContext &ctx, int grid, const EditorValues::KeyIcons &loaded)
{
    bool changed = false;
    const TouchScreenKeys::Keys &keys = ctx.keys.KeysOf(grid);
    for (size_t k = 0; k < keys.size() && k < loaded.size(); ++k) {
        const bool differs = IconCatalogue::CompareTSDBIcons(loaded[k], TouchScreenKeys::KeyIcon(keys[k]));
        ControlLook::Paint(keys[k], differs ? ControlLook::ChangedKey() : ControlLook::WindowColour());
        changed |= differs;
    }
    return changed;
}

EditorValues::KeyIcons KeyIconsOf(EditorContext &ctx, int grid)
{
    EditorValues::KeyIcons icons = EditorValues::BlankKeys;
    const TouchScreenKeys::Keys &keys = ctx.keys.KeysOf(grid);
    for (size_t k = 0; k < keys.size() && k < icons.size(); ++k)
        icons[k] = uint8_t(TouchScreenKeys::KeyIcon(keys[k]));
    return icons;
}

bool PutListPair(EditorContext &ctx, int grid, QComboBox *list, bool left)
{
    EditorState &ed = ctx.editors;
    if (ed.loadingRecord || !list)
        return false;
    const QVariant code = list->currentData();
    // "Other" offers no pair: the keys keep what they show rather than take
    // whatever pair some list produced last.
    if (!code.isValid() || code.toInt() == IconCatalogue::GroupOther)
        return false;
    IconCatalogue::GetIcons(int16_t(code.toInt()), ed.iconPair);
    ctx.keys.UpdateTDSB(ed.iconPair.upper, left ? 9 : 11, grid);
    ctx.keys.UpdateTDSB(ed.iconPair.lower, left ? 12 : 14, grid);
    return true;
}

void ShowFirstRecord(RecordChooser &chooser, bool activeOnly, const RecordMap::ValidTable &valid)
{
    // The chosen record is decoded from the records just read even when it
    // is the one shown already.
    chooser.ShowRecord(activeOnly ? RecordDisplay::FirstValid(valid).value_or(1) : 1);
}

} // namespace RecordTabs
