// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine module compiler: packs engine records of the memory image into
// the layout of an engine memory module (a header block, one directory
// block per engine, then the 97-byte data records) in AppState's module
// buffer, from which the links write it into the module.
//
// Block checksums: the first 126 bytes of every 128-byte block are read as
// 63 little-endian words; the last word is 0xFFFF minus their sum, so the 64
// words of a sound block add up to 0xFFFF.

#include "RecordMap.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

class Host;

class EngineData {
public:
    static constexpr int BlockSize = 128;
    static constexpr int RecordLength = 97;
    static constexpr int16_t AllSelected = -1; // the engine argument "True"
    // Exactly 15 characters: the module's rights notice.
    static constexpr char RightsNotice[] = "(C) DORVIK 2026";
    static constexpr char CreatedText[] = "DVK created";
    static constexpr char ModuleNumberText[] = "DVK MODULE #";

    EngineData(AppState &state, Host &host);

    // Compiles a module of `count` records: the engine `engine` (0..99) for
    // every record, or with AllSelected the selected engines in ascending
    // order. True when the module buffer holds a complete module; on any
    // failure the buffer is left empty (module length 0).
    bool CompileEngineModule(int16_t count, int16_t engine);
    // Appends the 97 data bytes of the engine record at recordAddress to the
    // record buffer. False (with its message) when the address is no engine.
    bool CompileEngineRecord(int recordAddress);

    // Little-endian value of `bytes` bytes; a value too big for them shows
    // "input string bigger than wanted size: " + its hex digits and appends
    // nothing. Returns whether the bytes were appended.
    bool PutModuleNumber(uint32_t value, int bytes);
    bool PutRecordNumber(uint32_t value, int bytes);
    // Text padded with NUL bytes to `width`, one byte per character. A
    // longer text is cut to the width so no field overruns the next.
    void PutModuleString(const QByteArray &text, int width);
    // The same for the record buffer; a longer text first shows
    // "String to record bigger than specified field: " + text.
    void PutRecordString(const QByteArray &text, int width);

    // Selection = the members of the engine list. Returns the multi button's
    // caption; the button is enabled exactly when selectedCount() > 0.
    QString CalcNumOfEngineModulesSelected(const RecordMap::ValidTable &validEngines);
    int16_t selectedCount() const { return m_selectedCount; }
    bool isSelected(int engine) const;

    static uint16_t BlockChecksum(const uint8_t *block, int length = 126);
    static int ModuleSize(int records) { return (records + 1) * BlockSize + RecordLength * records; }
    // "Make Multi- Engine Module" CR "(n selected)" / "(none selected)".
    static QString MultiCaption(int count);

    const QByteArray &recordBuffer() const { return m_record; }

private:
    bool CompileModule(int16_t count, int16_t engine);
    void PutNumber(QByteArray &target, uint32_t value, int bytes, bool &ok);
    void PadModuleToChecksum();
    void AppendBlockChecksum(int blockStart);
    QByteArray DirectoryModuleText(int recordAddress) const;
    QByteArray DirectoryNameText(int recordAddress) const;
    void Message(const QString &text);
    QByteArray &Module() { return m_state.moduleBuffer; }

    AppState &m_state;
    Host &m_host;
    QByteArray m_record;
    std::array<uint8_t, RecordMap::EditorRecords> m_selection{};
    int16_t m_selectedCount = 0;
};
