#include "FileNumbers.h"

#include <QFile>
#include <QSaveFile>
#include <map>
#include <memory>

namespace {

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
    static std::map<int, OpenFile> table;
    return table;
}

int NextNumber()
{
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
    if (path.isEmpty())
        return 0;
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        return 0;
    const int n = NextNumber();
    Table()[n].output = std::move(file);
    return n;
}

int OpenFileForInput(const QString &path)
{
    if (path.isEmpty())
        return 0;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return 0;
    const int n = NextNumber();
    Table()[n].input = std::move(file);
    return n;
}

QIODevice *FileDevice(int fileNumber)
{
    const auto it = Table().find(fileNumber);
    return it == Table().end() ? nullptr : it->second.device();
}

bool CloseFile(int fileNumber)
{
    const auto it = Table().find(fileNumber);
    if (it == Table().end())
        return false;
    bool ok = true;
    if (it->second.output)
        ok = it->second.output->commit();
    else
        it->second.input->close();
    Table().erase(it);
    return ok;
}

void DiscardFile(int fileNumber)
{
    const auto it = Table().find(fileNumber);
    if (it == Table().end())
        return;
    if (it->second.output)
        it->second.output->cancelWriting();
    Table().erase(it);
}
