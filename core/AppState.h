// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state the main window owns and several subsystems share. One plain
// struct, passed by reference, instead of globals spread over files.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace AppConst {
constexpr int ImageSize = 0x20000;   // the memory image: the base's 128 KiB database
constexpr int BlockFlagCount = 2049; // 0..2048
constexpr uint8_t Erased = 0xFF;
constexpr char AppTitle[] = "Dorvik"; // title of every message box
// The network module's address as it ships (a private-range address); the
// settings key "HostIP" overrides it.
constexpr char DefaultHostIP[] = "192.168.99.1";
// What the programs say of their licence (--version, the about box).
constexpr char LicenceNotice[] = "Free software under the GNU GPL, version 3 or later; the panelstrip and Percent "
                                 "controls under the GNU LGPL, version 3 or later. There is no warranty.";
} // namespace AppConst

enum class RecordKind { Engine = 0, Train, Acc, Switch, Route, Base };
constexpr int RecordKindCount = 6;

struct AppState {
    AppState() { image.fill(AppConst::Erased); }

    // Connection settings (loaded at startup, changed by the connection dialog).
    int16_t portNumber = 0;
    QString hostAddress = QString::fromLatin1(AppConst::DefaultHostIP);
    bool useComPort = true;

    // The memory image with its transfer length and block flags.
    std::array<uint8_t, AppConst::ImageSize> image{};
    int32_t imageLength = 0;
    std::array<bool, AppConst::BlockFlagCount> blockFlags{};

    // The running or last action.
    int16_t actionCode = 0;
    int16_t serialStep = 0;
    bool cancelRequest = false;
    QString lastStatus;

    // Connection monitor and unlock.
    int16_t missedPings = 0;
    int16_t authRetry = 0;
    // The running action has tried to bring back a base that did not answer
    // at 9600 (once per action).
    bool rateRecoveryTried = false;

    // Loaded kinds and current records.
    std::array<bool, RecordKindCount> loaded{};
    int currentEngine = 0;
    int currentTrain = 0;
    int currentAcc = 0;
    int currentSwitch = 0;
    int currentRoute = 0;
    // The record a record write (or "Clear Engine") takes, fixed when it is
    // asked for: the tab may show another record by the time the base is
    // unlocked. The kind is the one of the action code.
    int writeNumber = 0;
    // The engine write is an editor's save over the serial link: its list
    // is rebuilt inside the action, from what the base holds (set with the
    // write number, taken by the action's start).
    bool writeRebuildsList = false;

    // The compiled engine module.
    QByteArray moduleBuffer;
    int32_t moduleLength = 0;

    // Loading popup's kind name ("Engine", "Train", ...).
    QString loadingKindName;

    bool isLoaded(RecordKind k) const { return loaded[static_cast<int>(k)]; }
    void setLoaded(RecordKind k, bool v) { loaded[static_cast<int>(k)] = v; }
};
