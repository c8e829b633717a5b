// vh_sysinfo: writes the system report (software, hardware, settings) into the documents folder
// and opens it in the text editor. Ends with 0 when the report was written whole and shown, else
// with 1 after saying on its standard output what failed.
#include "Commands.h"
#include "CrLfFileBuf.h"
#include "Hardware.h"
#include "Report.h"
#include "ReportFolder.h"
#include "Settings.h"
#include "StreamRedirect.h"
#include "dva.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace sysinfo;

// Waits for one key without echo, when there is a terminal to press it on.
void WaitForKey()
{
    if (!::isatty(STDIN_FILENO))
        return;
    termios old{};
    if (::tcgetattr(STDIN_FILENO, &old) != 0)
        return;
    termios raw = old;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
}

void Heading(std::ostream& out, const char* title)
{
    PrintSeparator(out);
    out << title << "\n";
    PrintSeparator(out);
}

void WriteReport(std::ostream& out, const std::string& programFolder)
{
    PrintSeparator(out);
    out << "Varnholt System Information Report"
        << "\n";
    ReportDateLine(out);
    out << "\n";
    PrintSeparator(out);

    const std::string systemInfo = RunCommand(CommandSetting("SystemInfoCommand", "uname -a"));
    Heading(out, "System Info");
    out << systemInfo << "\n";

    Heading(out, "DLLs installed");
    ReportSystemLibraries(out, SystemDirectories(programFolder));

    out << "\n"
        << "Components from Install Directory"
        << "\n";
    PrintSeparator(out);
    for (const std::string& path : CollectInstallFiles(FindInstallDirectories()))
        ReportFileVersion(out, path, path);

    out << "\n"
        << "GenTL Producer"
        << "\n";
    PrintSeparator(out);
    ReportGenTLProducers(out);
    out << "\n";

    Heading(out, "Varnholt Hardware Info");
    ReportCoreLibraryBoards(out, programFolder);
    out << std::hex;
    Heading(out, "Varnholt Drivers Info");
    ReportDriverTree(out);
    Heading(out, "Varnholt Serial Ports");
    ReportSerialPorts(out);
    Heading(out, "Varnholt Installed Products");
    ReportInstalledProducts(out);
    PrintSeparator(out);
    out << "Global Settings"
        << "\n";
    PrintSeparator(out);
    ReportGlobalSettings(out);
    Heading(out, "Registry Info");
    ReportRegistryInfo(out);
    Heading(out, "End");
    out.flush();
}

// "Failed to create log file "<path>": <reason>", and the wait for a key of the console.
int LogFileFailure(const std::string& path, const std::string& reason)
{
    std::cout << "Failed to create log file \"" << path << "\": " << reason << "\n"
              << "Press any key to exit." << std::endl;
    WaitForKey();
    return 1;
}

// How the editor command failed: it could not start, or it ended with a failure status (xdg-open
// ends with 3 when no application opens the file). Empty when it did its job.
std::string EditorFailure(const std::string& editor, const std::string& reportPath)
{
    int status = 0;
    if (!RunAndWait(editor, reportPath, &status))
        return "Could not start the text editor \"" + editor + "\": " + std::strerror(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "The text editor \"" + editor + "\" failed with exit status " +
               std::to_string(WEXITSTATUS(status)) + ".";
    if (WIFSIGNALED(status))
        return "The text editor \"" + editor + "\" ended on signal " + std::to_string(WTERMSIG(status)) + ".";
    return {};
}

} // namespace

int main()
{
    // Past a file-size limit (ulimit -f) a write fails and the failure is said; the signal would
    // end the program first, without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    const auto documents = PublicDocumentsFolder();
    if (!documents) {
        std::cout << "Failed to locate Public\\Documents directory. No log file will be saved." << std::endl;
        return 1;
    }
    // A new account often has no documents folder yet: it is made, as a desktop would.
    std::string failedFolder;
    int folderError = 0;
    if (!CreateFolder(*documents, failedFolder, folderError))
        return LogFileFailure(*documents + "/vh_sysinfo.txt", "cannot create the folder \"" + failedFolder +
                                                                  "\": " + std::strerror(folderError));
    const std::string reportPath = ReportPath(*documents);
    CrLfFileBuf file;
    if (!file.Open(reportPath))
        return LogFileFailure(reportPath, std::strerror(errno));
    std::cout << "Log file created in: " << reportPath << std::endl;

    const std::string programFolder = ProgramFolder();
    {
        regkey::StreamRedirect redirect(std::cout, &file);
        DVA_BoardTableInit();
        WriteReport(std::cout, programFolder);
    }
    // Every byte written, synced and put in place, or the report could not be had whole (a full
    // disk, a file-size limit, a failing disk): that is said, the earlier report stays as it was,
    // and no editor opens.
    if (!file.Close()) {
        std::cout << "Failed to write log file \"" << reportPath << "\": " << std::strerror(file.Error())
                  << std::endl;
        DVA_BoardTableTerm();
        return 1;
    }
    // A failure of the editor is the program's failure: whoever started the report learns that it
    // was not shown.
    const std::string editorFailure =
        EditorFailure(CommandSetting("TextEditorCommand", "xdg-open"), reportPath);
    if (!editorFailure.empty())
        std::cout << editorFailure << std::endl;
    DVA_BoardTableTerm();
    return editorFailure.empty() ? 0 : 1;
}
