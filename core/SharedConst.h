// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Constants that the window, the action layer and the command line all read:
// the settings keys and their defaults, the connection monitor's tick, and
// the colour of a running command's button. Window-only constants live with
// the window.

#include "AppState.h"

#include <QColor>
#include <QString>

namespace SharedConst {

// Settings store (section "Properties").
inline const QString SectionProperties = QStringLiteral("Properties");
inline const QString SectionFiles = QStringLiteral("Files");
inline const QString KeyCommPort = QStringLiteral("CommPort");
inline const QString KeyCommHighSpeed = QStringLiteral("CommHighSpeed");
inline const QString KeyHostIP = QStringLiteral("HostIP");
inline const QString KeyUseComPort = QStringLiteral("UseComPort");
// Section "Files": what a restore does around its writes (both default True).
inline const QString KeySafetyBackup = QStringLiteral("SafetyBackup");
inline const QString KeyVerifyRestore = QStringLiteral("VerifyRestore");
constexpr int DefaultCommPort = 0;
constexpr int MaxCommPort = 99;
constexpr bool DefaultCommHighSpeed = true;
inline const QString DefaultHostIP = QString::fromLatin1(AppConst::DefaultHostIP);
constexpr bool DefaultUseComPort = true;

// The connection monitor's once-a-second tick (tmrCheckForBase).
constexpr int CheckForBaseInterval = 1000;

// Light red of a running command's button; an invalid colour stands for the
// system button face.
inline QColor LightRed() { return QColor(255, 192, 192); }

} // namespace SharedConst
