// The capture application's error reporter and its process-wide flags. Apart from the main window
// so that the feature browser and the feature-browser library can link it on their own.
#pragma once

#include "QualifiedError.h"

#include <QMetaType>

class QObject;

Q_DECLARE_METATYPE(CQualifiedError)

// Registers CQualifiedError with Qt's meta-type system under "CQualifiedError" so that records
// can travel through queued calls; the id is taken once per process.
int RegisterQualifiedErrorMetaType();

// Never throws, from any thread. In this order: the error target's slot "AppendError" (called at
// once on the target's thread; from other threads the records of a burst travel together in one
// queued delivery, each thread's in the order reported); else the host's error-text handler with
// ToString(); else, unless the console was detached for good, one line on standard output:
// "------>>>> <time stamp> - <message>, <details>".
void ReportError(const CQualifiedError& error);

// The message console's controller; null clears it. Taken under the reporter's lock, so once
// this returns with null no report reaches the old target any more.
void SetErrorTarget(QObject* target);

// Clears the target as the application shuts down: records made after it (a stop or a close on
// the way out) were meant for the console and are dropped rather than written to standard output.
// The next SetErrorTarget ends this.
void DetachErrorTarget();

// The error-text callback of a host of the feature-browser library; its result is ignored.
using ErrorTextHandler = int (*)(const char* text);
void SetErrorTextHandler(ErrorTextHandler handler);

// False at start; true for good once the user has switched the debug mode on. Feature-browser
// views built afterwards offer the visibility level "Invisible".
extern bool g_debugModeEnabled;
