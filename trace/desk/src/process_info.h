// What the trace desk needs to know of a traced process: its name and its owner.
#pragma once

#include <string>

namespace tracedesk {

// Base name of the process's executable (/proc/PID/exe); when that link cannot be read
// (a process of another user) the kernel's short name (/proc/PID/comm); "<unknown>"
// when neither can.
std::string ProcessNameFromId(int processId);

// The same, from one process's folder under /proc (or a copy of one).
std::string ProcessNameFromProcDir(const std::string& dir);

// True when /proc/PID exists and belongs to the desk's own user.
bool ProcessBelongsToUser(int processId);

// The name under which a process's trace is saved: question marks become the digit
// zero and the text is cut before its last dot (app.exe gives app).
std::string SaveNameFromProcessName(std::string name);

} // namespace tracedesk
