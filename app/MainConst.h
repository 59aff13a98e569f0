// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Constants of the main window and its periphery: the status bar panels it
// creates, window heights, timers, the debug text bound and the help texts.
// Everything that reads one of these reads it from here; what the layers
// below read as well lives in SharedConst.h.

#include "SharedConst.h"

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>

namespace MainConst {

// The four status bar panels, in the order they are added.
struct PanelSpec {
    const char *key;
    int minWidth; // pixels, as the status bar measures
    const char *text;
};
constexpr std::array<PanelSpec, 4> Panels{{
    {"Port", 170, "Com Port: Disabled"},
    {"Base", 170, "Base: "},
    {"Status", 220, "Status:"},
    {"Progress", 64, "Progress:"},
}};
constexpr int PanelSize = 1;       // the status bar's Size value given to every panel
constexpr uint32_t PanelForeColor = 0;
// After the panels are added the window re-rules them: this one takes the
// spare width, these follow their texts.
constexpr char SpringPanel[] = "Status";
constexpr std::array<const char *, 2> ContentsPanels{"Port", "Base"};
// Where the bar starts a panel's text (no icon), pixels from its left edge.
constexpr int PanelTextIndent = 5;

// Window heights in twips: debug panel folded away / shown, and the line
// between the two classes.
constexpr int HeightFolded = 7860;
constexpr int HeightUnfolded = 11175;
constexpr int HeightClassLine = 10000;
// Window width in twips (not a figure the system fixes): room for the engine
// record with a name box of 31 wide capitals beside its touch-screen icons,
// and for the status bar's widest texts side by side (the network link's
// "Wi-Fi: Connection pending, " with a full dotted address, the base panel,
// the widest status text and the progress panel).
constexpr int Width = 12600;
// An enlarged window (twips) for the screenshots that show where the space goes.
constexpr int EnlargedWidth = 16500;
constexpr int EnlargedHeight = 15000;
// The window is placed this far up and left of the screen's centre.
constexpr int CentreOffset = 100;

// Timers' design-time settings.
constexpr int CommPortOnStartupInterval = 500;
// Work held back until the window's first paint runs at the latest this
// long after the window was shown (a window shown minimised is not painted).
constexpr int AfterFirstPaintLatestMs = 300;
constexpr int EndIdleInterval = 10;
constexpr int EndDuringActionInterval = 600;
// A cancelled action that still has not locked the base after its 600 ms
// (a retry pause, the lock-down at 57600) is waited for this long in all
// before the port goes regardless.
constexpr int EndWaitLimit = 10000;

// Debug text bound: above MaxDebugText characters the oldest DebugDrop go.
constexpr int MaxDebugText = 16000;
constexpr int DebugDrop = 4096;

// Item data of the locomotive-type lists, by list position.
constexpr std::array<int, 15> LocoTypeItemData{0, 1, 10, 11, 2, 3, 13, 14, 4, 5, 6, 12, 8, 9, 15};

// Help.
inline const QString GuideFileName = QStringLiteral("Dorvik User's Guide.pdf");
inline const QString HelpErrorTitle = QStringLiteral("DVK Help File");
// The longest the help command waits for the desktop to name its PDF viewer.
constexpr int ViewerQueryMs = 2000;

// Saving the debug log.
inline const QString SaveLogCaption = QStringLiteral("Save Debug Log...");
inline const QString SaveLogTitle = QStringLiteral("Save Debug Log");
inline const QString SaveLogFilter = QStringLiteral("Log files (*.log);;All files (*)");
inline const QString SaveLogFailed = QStringLiteral("The debug log was not saved.");

} // namespace MainConst
