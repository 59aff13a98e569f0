// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmBackups.h"

#include "AccessibleNames.h"
#include "ui_frmBackups.h"

#include "ComparisonTree.h"
#include "IntelHex.h"
#include "RecordComparer.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPalette>

namespace {

const QString CompareWithBase = QStringLiteral("Compare With Base");
const QString CancelCompare = QStringLiteral("Cancel Compare");
const QString WriteSelected = QStringLiteral("Write Selected To Base");
const QString CancelWrite = QStringLiteral("Cancel Write");
// Each button swaps between its caption pair when a run starts and ends, and CancelColor marks it
// while a click means cancel.
const QColor CancelColor(255, 192, 192);
const QString FoundTip = QStringLiteral(
    "Listed again from the folder after the library's index was lost; the library never deletes it.");

// A default-constructed (invalid) QColor, as the callers pass to undo the marking, puts back a
// plain QPalette and turns auto-fill off, so the button returns to the style's own look. A valid
// colour changes only the Button role.
void SetButtonColor(QWidget *button, const QColor &color)
{
    QPalette p = button->palette();
    if (color.isValid()) {
        p.setColor(QPalette::Button, color);
    } else {
        p = QPalette();
    }
    button->setPalette(p);
    button->setAutoFillBackground(color.isValid());
}

} // namespace

frmBackups::frmBackups(Services services, QWidget *parent)
    : QDialog(parent), ui(new Ui::frmBackups), m_services(std::move(services))
{
    ui->setupUi(this);
    AccessibleNames::Apply(this);
    ui->lblFolder->setText(QStringLiteral("Backups kept by Dorvik in %1:").arg(m_services.folder));
    connect(ui->cmdCompareWithBase, &QPushButton::clicked, this, [this] { cmdCompareWithBase_Click(); });
    connect(ui->cmdCompareWithFile, &QPushButton::clicked, this, [this] { cmdCompareWithFile_Click(); });
    connect(ui->cmdRestore, &QPushButton::clicked, this, [this] { cmdRestore_Click(); });
    connect(ui->cmdOpenFolder, &QPushButton::clicked, this, [this] { cmdOpenFolder_Click(); });
    connect(ui->cmdPin, &QPushButton::clicked, this, [this] { cmdPin_Click(); });
    connect(ui->cmdWriteSelected, &QPushButton::clicked, this, [this] { cmdWriteSelected_Click(); });
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::close);
    // Choosing another row only updates the buttons. The comparison on show stays, because it
    // belongs to m_sourcePath and not to the current row.
    connect(ui->lvBackups, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    // The tree stays hidden until ShowComparison has differences to show.
    ui->tvComparison->hide();
    Refresh();
}

frmBackups::~frmBackups()
{
    delete ui;
}

bool frmBackups::event(QEvent *e)
{
    // While a base read or a write runs, the list is left as it is; UpdateButtons also disables it
    // then. The first activation after the run rebuilds it.
    if (e->type() == QEvent::WindowActivate && !m_readingBase && !m_writing)
        Refresh();
    return QDialog::event(e);
}

QString frmBackups::WhatText(const QString &what)
{
    QString text = what;
    // Every hyphen becomes a space, so "before-restore" reads "before restore".
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    return text;
}

void frmBackups::Refresh()
{
    // The chosen path is kept before the list is cleared, so the same file is chosen again after
    // the rebuild if it is still listed. Otherwise the first row is chosen below.
    const QString chosen = Chosen() ? Chosen()->path : QString();
    m_entries = m_services.entries ? m_services.entries() : std::vector<Entry>{};
    ui->lvBackups->clear();
    const QLocale locale;
    for (const Entry &e : m_entries) {
        // Items are added in m_entries order, one top-level item per entry, which is what Chosen
        // relies on. "Last seen" stays blank unless it is valid and later than the written time.
        auto *item = new QTreeWidgetItem(
            ui->lvBackups, {e.written.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            WhatText(e.what) + (e.found ? QStringLiteral(" (found)") : QString())
                                + (e.pinned ? QStringLiteral(" (pinned)") : QString()),
                            locale.formattedDataSize(e.size),
                            e.lastSeen.isValid() && e.lastSeen > e.written
                                ? e.lastSeen.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                : QString(),
                            e.label});
        item->setToolTip(0, e.path);
        item->setToolTip(3, QStringLiteral("The last backup that found the base holding this state (none "
                                           "added a file: the library keeps each state once)."));
        if (e.found)
            item->setToolTip(1, FoundTip);
        if (e.path == chosen)
            ui->lvBackups->setCurrentItem(item);
    }
    for (int c = 0; c < ui->lvBackups->columnCount(); ++c)
        ui->lvBackups->resizeColumnToContents(c);
    // With no earlier choice left, the first row, the newest entry, becomes current, so the
    // buttons have something to act on.
    if (!ui->lvBackups->currentItem() && ui->lvBackups->topLevelItemCount() > 0)
        ui->lvBackups->setCurrentItem(ui->lvBackups->topLevelItem(0));
    UpdateButtons();
}

const frmBackups::Entry *frmBackups::Chosen() const
{
    const QTreeWidgetItem *item = ui->lvBackups->currentItem();
    if (!item)
        return nullptr;
    // The row index maps straight into m_entries because Refresh adds the items in the same order.
    // The range check returns null if the list and the vector disagree.
    const int row = ui->lvBackups->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
    if (row < 0 || row >= int(m_entries.size()))
        return nullptr;
    // The pointer points into m_entries and stops being valid at the next Refresh. A dialog opened
    // by a service can re-activate this window and so trigger Refresh, which is why the click
    // handlers copy the path before they call out.
    return &m_entries[size_t(row)];
}

void frmBackups::Choose(int row)
{
    ui->lvBackups->setCurrentItem(ui->lvBackups->topLevelItem(row));
}

void frmBackups::UpdateButtons()
{
    const bool chosen = Chosen() != nullptr;
    const bool free = !m_readingBase && !m_writing;
    // Stays enabled during its own read, so a second click can cancel it, and is disabled only
    // while a write runs.
    ui->cmdCompareWithBase->setEnabled(!m_writing && (m_readingBase || (chosen && m_services.startBaseRead)));
    ui->cmdCompareWithFile->setEnabled(chosen && free);
    ui->cmdRestore->setEnabled(chosen && free && m_services.restore);
    ui->cmdPin->setEnabled(chosen && free && m_services.pin);
    ui->cmdPin->setText(chosen && Chosen()->pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin..."));
    ui->lvBackups->setEnabled(free);
    // Stays enabled during a write so that it can cancel it. Otherwise it needs a comparison that
    // has a source file and at least one difference.
    ui->cmdWriteSelected->setEnabled(
        m_writing || (free && !m_sourcePath.isEmpty() && !m_comparison.Empty() && m_services.writeRecords));
}

void frmBackups::cmdPin_Click()
{
    const Entry *e = Chosen();
    if (!e || !m_services.pin)
        return;
    const QString path = e->path;
    QString label = e->label;
    // Pinning first asks for a label, starting from the current one, and stops if the question is
    // cancelled. Unpinning passes the existing label without asking.
    const bool pin = !e->pinned;
    if (pin && m_services.askLabel && !m_services.askLabel(e->label, label))
        return;
    const QString error = m_services.pin(path, pin, label);
    if (!error.isEmpty() && m_services.error)
        m_services.error(error);
    // The list is refreshed even after an error, so it shows the library as it is now.
    Refresh();
}

bool frmBackups::ReadFile(const QString &path, ImageBytes &image)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (m_services.error)
            m_services.error(QStringLiteral("Could not open file\r%1: %2").arg(path, file.errorString()));
        return false;
    }
    int32_t length = 0;
    const IntelHex::ReadResult r = IntelHex::Read(file, image, length);
    if (!r.ok && m_services.error)
        m_services.error(r.message + QStringLiteral("\r") + path);
    return r.ok;
}

void frmBackups::cmdCompareWithBase_Click()
{
    if (m_readingBase) {
        if (m_services.cancelBaseRead)
            m_services.cancelBaseRead();
        return;
    }
    const Entry *chosen = Chosen();
    if (!chosen || !m_services.startBaseRead)
        return;
    // The file is read first: a damaged backup is told before the base is
    // read for a minute.
    auto probe = std::make_unique<ImageBytes>();
    // This image is only a check and is dropped. BaseReadEnded reads the file again from
    // m_readingPath once the base is in.
    if (!ReadFile(chosen->path, *probe))
        return;
    // BaseReadEnded compares with this stored path, not with whatever row is current when the read
    // ends.
    m_readingPath = chosen->path;
    // The running state is set before the read starts, so an end reported through BaseReadEnded is
    // accepted whenever it arrives. If nothing starts, the button is put back just below.
    m_readingBase = true;
    ui->cmdCompareWithBase->setText(CancelCompare);
    SetButtonColor(ui->cmdCompareWithBase, CancelColor);
    UpdateButtons();
    if (!m_services.startBaseRead()) {
        m_readingBase = false;
        ui->cmdCompareWithBase->setText(CompareWithBase);
        SetButtonColor(ui->cmdCompareWithBase, QColor());
        UpdateButtons();
    }
}

void frmBackups::BaseReadEnded(bool complete)
{
    // An end that arrives when this window has no read running is ignored, and so is a second end
    // for the same read.
    if (!m_readingBase)
        return;
    m_readingBase = false;
    ui->cmdCompareWithBase->setText(CompareWithBase);
    SetButtonColor(ui->cmdCompareWithBase, QColor());
    UpdateButtons();
    const ImageBytes *base = m_services.baseBuffer ? m_services.baseBuffer() : nullptr;
    if (!complete || !base)
        return; // the action's own end told the user why
    auto before = std::make_unique<ImageBytes>();
    if (!ReadFile(m_readingPath, *before))
        return;
    // The backup is "before" and the base is "after". m_readingPath becomes the source that Write
    // Selected writes from.
    ShowComparison(RecordComparer::Compare(*before, *base),
                   QStringLiteral("From %1 to the base:").arg(QFileInfo(m_readingPath).fileName()), m_readingPath);
}

void frmBackups::cmdCompareWithFile_Click()
{
    const Entry *chosen = Chosen();
    if (!chosen || !m_services.askFile)
        return;
    const QString chosenPath = chosen->path;
    const QString other = m_services.askFile();
    // An empty answer means the file dialog was cancelled; the current comparison stays.
    if (other.isEmpty())
        return;
    auto before = std::make_unique<ImageBytes>();
    auto after = std::make_unique<ImageBytes>();
    // If either file fails to read, its error has been shown and the previous comparison stays on
    // screen.
    if (!ReadFile(chosenPath, *before) || !ReadFile(other, *after))
        return;
    // The source is the chosen backup, so Write Selected writes from it even when the comparison
    // was made against another file.
    ShowComparison(RecordComparer::Compare(*before, *after),
                   QStringLiteral("From %1 to %2:").arg(QFileInfo(chosenPath).fileName(), QFileInfo(other).fileName()),
                   chosenPath);
}

void frmBackups::ShowComparison(const RecordDiff::Comparison &comparison, const QString &heading,
                                const QString &source)
{
    m_comparison = comparison;
    m_sourcePath = source;
    ComparisonTree::Fill(*ui->tvComparison, comparison);
    // Check boxes appear only when there is a file to write from and a write service to do it.
    // Fixture comparisons passed without a source have none.
    if (!source.isEmpty() && m_services.writeRecords)
        ComparisonTree::SetCheckBoxes(*ui->tvComparison, true);
    // The buttons are updated after m_comparison and m_sourcePath are set, so Write Selected
    // reflects the new comparison. With no differences, its Empty() check keeps it disabled.
    UpdateButtons();
    if (comparison.Empty()) {
        ui->lblComparison->setText(QStringLiteral("No differences"));
        ui->tvComparison->hide();
    } else {
        ui->lblComparison->setText(heading);
        ui->tvComparison->show();
    }
}

void frmBackups::cmdRestore_Click()
{
    const Entry *chosen = Chosen();
    if (!chosen || !m_services.restore)
        return;
    const QString path = chosen->path;
    const QString text =
        QStringLiteral("Restore the whole database from the %1 of %2?\rEverything the base holds now is replaced.")
            .arg(WhatText(chosen->what), chosen->written.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Without a confirm service the restore goes ahead without asking.
    if (m_services.confirm && !m_services.confirm(text))
        return;
    // This window keeps no state about the restore. A safety backup it adds shows up at the next
    // activation's Refresh.
    m_services.restore(path);
}

QString frmBackups::CountText(const PartialRestore::Selection &selection)
{
    // Row k belongs to RecordKind(k): column 0 is used for a count of 1, column 1 for any other
    // count.
    static const char *const Words[RecordKindCount][2] = {{"engine", "engines"},   {"train", "trains"},
                                                         {"accessory", "accessories"}, {"switch", "switches"},
                                                         {"route", "routes"},     {"base record", "base record"}};
    QStringList lines;
    for (int k = 0; k < RecordKindCount; ++k) {
        const int n = int(selection.of(RecordKind(k)).size());
        // Kinds with no records are left out. For example, two engines and one route give "2
        // engines\r1 route", and an empty selection gives an empty string.
        if (n > 0)
            lines << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(Words[k][n == 1 ? 0 : 1]));
    }
    return lines.join(QLatin1Char('\r'));
}

void frmBackups::cmdWriteSelected_Click()
{
    if (m_writing) {
        if (m_services.cancelWrite)
            m_services.cancelWrite();
        return;
    }
    // There is nothing to write without a source file or a write service, and no write is started
    // while a base read runs.
    if (m_sourcePath.isEmpty() || !m_services.writeRecords || m_readingBase)
        return;
    const PartialRestore::Selection selection = ComparisonTree::Checked(*ui->tvComparison);
    if (selection.empty()) {
        if (m_services.error)
            m_services.error(QStringLiteral("No record is checked.\rCheck the records to write in the comparison."));
        return;
    }
    const QString text = QStringLiteral("Write these records of %1 to the base?\r\r%2\r\r"
                                        "Every other record stays as the base holds it.")
                             .arg(QFileInfo(m_sourcePath).fileName(), CountText(selection));
    if (m_services.confirmOkCancel && !m_services.confirmOkCancel(text))
        return;
    m_writing = true;
    ui->cmdWriteSelected->setText(CancelWrite);
    SetButtonColor(ui->cmdWriteSelected, CancelColor);
    UpdateButtons();
    // This call blocks until the run ends. Clicks on this button meanwhile find m_writing set and
    // go to cancelWrite above. The service itself shows the end message.
    m_services.writeRecords(m_sourcePath, selection);
    // The button is put back the same way whether the run completed, failed or was cancelled.
    m_writing = false;
    ui->cmdWriteSelected->setText(WriteSelected);
    SetButtonColor(ui->cmdWriteSelected, QColor());
    // The comparison showed the base as it was before the writes.
    m_comparison = {};
    m_sourcePath.clear();
    ui->tvComparison->clear();
    ui->tvComparison->hide();
    ui->lblComparison->setText(QStringLiteral("Compare again to see what the base holds now."));
    // With m_sourcePath now empty, Write Selected stays disabled until a new comparison is made.
    UpdateButtons();
}

void frmBackups::cmdOpenFolder_Click()
{
    // Opens the library folder, whatever row is chosen.
    if (m_services.openFolder)
        m_services.openFolder(m_services.folder);
}

QTreeWidget *frmBackups::ComparisonTree() const
{
    return ui->tvComparison;
}

QTreeWidget *frmBackups::List() const
{
    return ui->lvBackups;
}

QString frmBackups::ComparisonLabel() const
{
    return ui->lblComparison->text();
}
