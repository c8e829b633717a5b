// The outside and sibling tools the capture application starts, and the folders searched for them.
#pragma once

#include <QString>
#include <QStringList>

// File names of the tools, in the order the application defines them.
extern const char* const kBandwidthTestTool;    // bandwidth test
extern const char* const kFlashProgrammingTool; // firmware programming
extern const char* const kCameraLinkSetupTool;  // Camera Link camera set-up
extern const char* const kZnxSettingsTool;      // board settings editor
extern const char* const kSystemInfoTool;       // system report
extern const char* const kTraceDeskTool;        // trace desk

// The per-user setting naming further tool folders, colon-separated, empty by default.
extern const char* const kToolSearchPathKey;

// The folders searched for a tool, in order: the program's own folder, then each absolute folder
// of the per-user setting. Relative entries are left out: they would depend on the current
// directory, where anyone may have planted a program of a tool's name.
QStringList UtilitySearchList();
