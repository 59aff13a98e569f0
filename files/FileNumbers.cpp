// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileNumbers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <map>
#include <memory>

namespace {

// Each table entry holds one of the two: input for files opened to read, output for save files.
struct OpenFile {
    std::unique_ptr<QFile> input;
    std::unique_ptr<QSaveFile> output;
    QIODevice *device() const
    {
        if (input)
            return input.get();
        return output.get();
    }
};

// One thread uses these, as the rest of the program.
std::map<int, OpenFile> &Table()
{
    // The map is ordered by number, which NextNumber relies on to find the lowest free one.
    static std::map<int, OpenFile> table;
    return table;
}

QString &LastError()
{
    // The text stays until the next failure overwrites it; a success does not clear it.
    static QString text;
    return text;
}

// QFileDevice's texts name the file and the system's reason differently
// from call to call; the reason alone is what goes next to the path.
QString ReasonOf(const QFileDevice &file, const QString &path)
{
    QString text = file.errorString();
    // Opening a folder fails with a text that does not say so, so this plainer reason is used
    // instead.
    if (file.error() == QFileDevice::OpenError && QFileInfo(path).isDir())
        return QStringLiteral("Is a folder");
    const QString named = QStringLiteral("'%1'").arg(path);
    if (text.contains(named)) {
        // "Cannot open 'x' for writing: Permission denied" style texts.
        const int colon = text.lastIndexOf(QStringLiteral(": "));
        if (colon >= 0)
            text = text.mid(colon + 2);
    }
    // Falls back to a fixed text, so callers never show an empty reason.
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
}

int NextNumber()
{
    // Returns the lowest positive number not in use. The map is walked in order, so with 1, 2 and
    // 4 open, the first mismatch gives 3. 0 is never returned, which keeps it free as the failure
    // value.
    int n = 1;
    for (const auto &entry : Table()) {
        if (entry.first != n)
            break;
        ++n;
    }
    return n;
}

} // namespace

int OpenFileForOutput(const QString &path)
{
    if (path.isEmpty()) {
        LastError() = QStringLiteral("No file name given");
        return 0;
    }
    // Checked before the open, because a save file on a folder would fail with a less clear
    // reason.
    if (QFileInfo(path).isDir()) {
        LastError() = QStringLiteral("Is a folder");
        return 0;
    }
    // QSaveFile writes into a temporary file; the target is replaced only by commit in CloseFile.
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        LastError() = ReasonOf(*file, path);
        // A missing folder is a cause the system's reason does not name, so it is added to the
        // text.
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (!folder.exists())
            LastError() += QStringLiteral(" (the folder %1 does not exist)").arg(folder.filePath());
        return 0;
    }
    // A number is taken only after a successful open, so a failed open leaves the table unchanged.
    const int n = NextNumber();
    Table()[n].output = std::move(file);
    return n;
}

int OpenFileForInput(const QString &path)
{
    if (path.isEmpty()) {
        LastError() = QStringLiteral("No file name given");
        return 0;
    }
    if (QFileInfo(path).isDir()) {
        LastError() = QStringLiteral("Is a folder");
        return 0;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        LastError() = ReasonOf(*file, path);
        return 0;
    }
    const int n = NextNumber();
    Table()[n].input = std::move(file);
    return n;
}

QIODevice *FileDevice(int fileNumber)
{
    const auto it = Table().find(fileNumber);
    return it == Table().end() ? nullptr : it->second.device();
}

bool WriteToFile(int fileNumber, const QByteArray &data)
{
    QIODevice *out = FileDevice(fileNumber);
    if (!out) {
        LastError() = QStringLiteral("Bad file number");
        return false;
    }
    // Loops because write may accept fewer bytes than asked.
    qint64 done = 0;
    while (done < data.size()) {
        // A short write carries no error of its own; the next attempt
        // brings the system's reason (a full disk, a size limit).
        const qint64 n = out->write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            const auto *file = qobject_cast<QFileDevice *>(out);
            LastError() = file && file->error() != QFileDevice::NoError ? ReasonOf(*file, file->fileName())
                                                                      : out->errorString();
            // When the device gives no useful reason, the byte counts at least show how far the
            // write got, e.g. "only 4096 of 10000 bytes were written".
            if (LastError().isEmpty() || LastError() == QLatin1String("Unknown error"))
                LastError() = QStringLiteral("only %1 of %2 bytes were written").arg(done).arg(data.size());
            return false;
        }
        done += n;
    }
    return true;
}

bool CloseFile(int fileNumber)
{
    const auto it = Table().find(fileNumber);
    if (it == Table().end())
        return false;
    bool ok = true;
    // commit renames the temporary file over the target. It fails when an earlier write failed,
    // and the target then keeps its old contents.
    if (it->second.output) {
        ok = it->second.output->commit();
        if (!ok)
            LastError() = ReasonOf(*it->second.output, it->second.output->fileName());
    } else
        it->second.input->close();
    // Erasing the entry destroys the file object.
    Table().erase(it);
    return ok;
}

void DiscardFile(int fileNumber)
{
    const auto it = Table().find(fileNumber);
    if (it == Table().end())
        return;
    if (it->second.output) {
        // Dropped after a failed write: keep the write's reason.
        if (it->second.output->error() != QFileDevice::NoError)
            LastError() = ReasonOf(*it->second.output, it->second.output->fileName());
        // cancelWriting makes the save file drop its temporary data, so destroying it below leaves
        // the target untouched.
        it->second.output->cancelWriting();
    }
    Table().erase(it);
}

QString LastFileError()
{
    return LastError();
}

QString FileFailureText(const QString &status, const QString &path)
{
    // With no recorded failure, the text still ends with a reason.
    const QString reason = LastError().isEmpty() ? QStringLiteral("Unknown error") : LastError();
    return status + QLatin1Char('\r') + path + QStringLiteral(": ") + reason;
}

bool CheckOutputFile(const QString &path)
{
    // Opens the same way a save does, so folder and permission problems show up before any data is
    // prepared.
    const int n = OpenFileForOutput(path);
    if (n == 0)
        return false;
    // Discarding drops the temporary file without creating or changing the target.
    DiscardFile(n);
    return true;
}
