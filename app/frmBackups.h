// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmBackups: File > "Backups...". Lists the backup library (date first
// seen, what, size, last seen, a pinned file's label), pins and unpins, compares the chosen backup with the base or with another file
// record by record, restores it whole, and opens its folder.
//
// How this works
//   - The window reads nothing from the links itself. What it needs comes
//     in through Services: the library's entries, a read of the base's
//     whole database into a buffer of its own (which never touches the
//     memory image), the restore the Maintenance tab runs, and the
//     questions and dialogs. The wiring fills them; tests fill them with
//     fakes.
//   - "Compare With Base" starts the read and turns into "Cancel Compare"
//     (light red) while it runs; a second click cancels it, as the backup
//     button does. The read reports its end through BaseReadEnded; a
//     complete read is compared with the chosen backup.
//   - Comparisons go from the chosen backup (before) to the base or the
//     other file (after) and fill the tree (see ComparisonTree), with a
//     check box on each kind and record. "Write Selected To Base" puts the
//     checked records of the chosen backup back into the base, after a box
//     saying how many of each kind (OK/Cancel); while it runs it turns into
//     "Cancel Write". Afterwards the comparison is out of date and is
//     cleared.

#include "PartialRestore.h"
#include "RecordDiff.h"
#include "RecordMap.h"

#include <QDateTime>
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;

namespace Ui {
class frmBackups;
}

class frmBackups : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        QString path;
        QDateTime written; // UTC
        QString what;      // "backup", "before restore"
        qint64 size = 0;   // bytes of the file
        bool found = false; // listed again after the library's index was lost
        QDateTime lastSeen; // UTC; invalid or = written when no later backup found this state
        bool pinned = false;
        QString label;
    };

    struct Services {
        QString folder;
        std::function<std::vector<Entry>()> entries; // newest first
        // Starts the base read; false when nothing started (no link, an
        // action runs). Cancel stops it; the end comes to BaseReadEnded.
        std::function<bool()> startBaseRead;
        std::function<void()> cancelBaseRead;
        std::function<const ImageBytes *()> baseBuffer; // the complete read
        // The whole file through the Maintenance tab's restore.
        std::function<void(const QString &path)> restore;
        std::function<QString()> askFile;                  // empty = cancelled
        std::function<bool(const QString &text)> confirm;  // Yes = true
        std::function<void(const QString &text)> error;    // a critical message
        std::function<void(const QString &folder)> openFolder;
        // Puts the chosen records of the file back into the base and shows
        // the end; returns once the last record's save has ended.
        std::function<void(const QString &path, const PartialRestore::Selection &selection)> writeRecords;
        std::function<void()> cancelWrite;
        std::function<bool(const QString &text)> confirmOkCancel; // OK = true
        // Asks for a pin's label; false when cancelled.
        std::function<bool(const QString &current, QString &label)> askLabel;
        // Pins (with the label) or unpins a library file; the reason when it failed.
        std::function<QString(const QString &path, bool pin, const QString &label)> pin;
    };

    explicit frmBackups(Services services, QWidget *parent = nullptr);
    ~frmBackups() override;

    void Refresh();
    void cmdCompareWithBase_Click();
    void cmdCompareWithFile_Click();
    void cmdRestore_Click();
    void cmdOpenFolder_Click();
    // "Pin..." asks for a label and pins the chosen file; on a pinned file
    // the button is "Unpin".
    void cmdPin_Click();
    void cmdWriteSelected_Click();
    // The base read started by this window has ended.
    void BaseReadEnded(bool complete);

    bool readingBase() const { return m_readingBase; }
    bool writing() const { return m_writing; }
    // The entry chosen in the list, or null.
    const Entry *Chosen() const;
    void Choose(int row);
    // Shows a comparison (also used by tests with two fixtures); `source`,
    // the backup compared from, is what "Write Selected To Base" writes
    // from (none: no check boxes).
    void ShowComparison(const RecordDiff::Comparison &comparison, const QString &heading,
                        const QString &source = QString());
    // "2 engines" and "1 route" on lines of their own: the records of a selection counted by kind.
    static QString CountText(const PartialRestore::Selection &selection);
    const RecordDiff::Comparison &comparison() const { return m_comparison; }
    QTreeWidget *ComparisonTree() const;
    QTreeWidget *List() const;
    QString ComparisonLabel() const;

    static QString WhatText(const QString &what);

protected:
    // The list is read again whenever the window comes to the front: a
    // backup or a restore's safety backup may have added to the library.
    bool event(QEvent *e) override;

private:
    void UpdateButtons();
    // A backup file into `image` without touching the memory image; false
    // (with the reader's message) when it does not read.
    bool ReadFile(const QString &path, ImageBytes &image);

    Ui::frmBackups *ui;
    Services m_services;
    std::vector<Entry> m_entries;
    bool m_readingBase = false;
    bool m_writing = false;
    QString m_readingPath;
    QString m_sourcePath;
    RecordDiff::Comparison m_comparison;
};
