// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The touch-screen keys of the engine tab (grid 1) and the train tab
// (grid 2): keys 9, 11, 12 and 14 as picture buttons, and UpdateTDSB, which
// shows an icon on one of them by copying the look of the catalogue's
// button (or of the custom template) from the hidden frmTSDB.
//
// A key button carries its icon in five properties: picture, tool tip,
// background colour, caption (custom icons only) and tag (the icon number
// as text, which change detection and the save read back).

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>

class QPushButton;
class QWidget;
#include "frmTSDB.h"

class TouchScreenKeys : public QObject {
    Q_OBJECT
public:
    static constexpr int EngineGrid = 1;
    static constexpr int TrainGrid = 2;
    using Keys = std::array<QPushButton *, 4>; // keys 9, 11, 12, 14

    explicit TouchScreenKeys(QWidget *owner);
    ~TouchScreenKeys() override;

    // The keys of a grid, shown in their start look (icon 255, white).
    void SetKeys(int grid, const Keys &keys);
    const Keys &KeysOf(int grid) const;
    // The member of cmdControlKey (grid 1) or cmdTrainControlKey (any other
    // grid) with the key index 9, 11, 12 or 14; nullptr for another index.
    QPushButton *Key(int key, int grid) const;

    void UpdateTDSB(uint8_t icon, int key, int grid);
    // The icon a key button carries (its tag's value).
    static int KeyIcon(const QPushButton *key);

    // The catalogue, loaded on first use and hidden from then on.
    frmTSDB &Catalogue();
    bool CatalogueLoaded() const { return m_catalogue != nullptr; }

    // The target of the last UpdateTDSB.
    int TargetKey() const { return m_targetKey; }
    int TargetGrid() const { return m_targetGrid; }

private:
    void StartLook(QPushButton *key);

    QWidget *m_owner;
    QPointer<frmTSDB> m_catalogue;
    Keys m_engineKeys{};
    Keys m_trainKeys{};
    int m_targetKey = 0;
    int m_targetGrid = 0;
};
