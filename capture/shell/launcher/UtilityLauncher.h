// Finding a tool in the search folders and starting it with a thread that waits for its end.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// Starts a tool (file name, arguments, folder); true when a process was obtained.
using UtilityLauncherFunction =
    std::function<bool(const QString& file, const QStringList& arguments, const QString& directory)>;

// The first folder of UtilitySearchList holding a file of that name, as the list writes it;
// empty when none does.
QString FindUtilityDirectory(const QString& fileName);

// Finds the tool and hands it to the launcher (whose result is not used). A tool found nowhere
// raises InvalidOperationException "Couldn't find <file> in any of the directories searched."
// before anything starts.
void StartUtility(const UtilityLauncherFunction& launcher, const QString& fileName,
                  const QStringList& arguments);

// Starts the program and a QThread that waits for it; both delete themselves once it ends.
// Returns at once: true when a process was started. A failed start raises the CQualifiedError
// of CWinProcess.
bool LaunchWinProcess(const QString& file, const QStringList& arguments, const QString& directory);

// As LaunchWinProcess, for a tool whose failure the user must learn of: its standard output and
// error are collected, and when it ends with a non-zero status (or on a signal) an error record
// with `failureMessage` and the tool's output as details is reported (from the waiting thread).
bool LaunchReportingWinProcess(const QString& file, const QStringList& arguments, const QString& directory,
                               const std::string& failureMessage);

// The details of a failed tool's record: its output without trailing blank lines, else the way it
// ended ("<file> ended with exit status 1.", "<file> ended on signal 9.").
std::string ToolFailureDetails(const QString& file, const QByteArray& output, int status);
