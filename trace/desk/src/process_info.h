// What the trace desk needs to know of a traced process: its name and its owner.
#pragma once

#include <string>

namespace tracedesk {

// Base name of the process's executable (/proc/PID/exe), "<unknown>" when unreadable.
std::string ProcessNameFromId(int processId);

// True when /proc/PID exists and belongs to the desk's own user.
bool ProcessBelongsToUser(int processId);

// The name under which a process's trace is saved: question marks become the digit
// zero and the text is cut before its last dot (app.exe gives app).
std::string SaveNameFromProcessName(std::string name);

} // namespace tracedesk
