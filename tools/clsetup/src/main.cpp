// clsetup: the Portwise dialog between the driver-access layer's board table set-up and tear-down,
// with the user's last selections read before and written after it.
#include "GenTLSetupDlg.h"
#include "Profile.h"

#include "dva.h"
#include "vh_registry.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Past a file-size limit (ulimit -f) a write fails and the failure is said; the signal would
    // end the program first, without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Varnholt");
    QApplication::setApplicationName("clsetup");
    if (DVA_BoardTableInit() != 0)
        return 1;
    clsetup::Profile profile = clsetup::ReadProfile();
    {
        clsetup::CGenTLSetupDlg dialog(profile.portId, profile.deviceIdTemplate);
        dialog.exec();
        profile.portId = dialog.SelectedPort();
        profile.deviceIdTemplate = dialog.SelectedCamera();
    }
    // The selections are the user's: a store that does not take them is said, and the exit status
    // tells it too.
    const bool saved = clsetup::WriteProfile(profile);
    if (!saved)
        std::fprintf(stderr, "clsetup: cannot save the selections under HKEY_CURRENT_USER\\%s: %s\n",
                     clsetup::kProfileKey, vhreg::lastErrorText().c_str());
    DVA_BoardTableTerm();
    return saved ? 0 : 1;
}
