// Outside commands of the report (system summary, text editor): split at blanks and started
// without a command processor, the program looked up on PATH.
#pragma once

#include <string>
#include <vector>

namespace sysinfo {

// The words of a command line, split at blanks (runs of blanks and tabs count once).
std::vector<std::string> SplitCommand(const std::string& commandLine);

// The program to start for `name`: a name with a '/' as it is; otherwise the first executable
// regular file of that name in PATH's absolute folders (empty and relative entries are skipped,
// so the current folder is never searched). Empty when none is found.
std::string FindProgram(const std::string& name, const char* pathVariable);

// Starts the command line and returns what it writes on its standard output, after it ended;
// "Error running command." when it cannot be started.
std::string RunCommand(const std::string& commandLine);

// Starts the command line with `argument` added as one more word and waits for it to end.
// False (errno set) when it cannot be started; otherwise true with how it ended in `status`
// (as waitpid gives it), when asked for.
bool RunAndWait(const std::string& commandLine, const std::string& argument, int* status = nullptr);

} // namespace sysinfo
