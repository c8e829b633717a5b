// clsetup: the Portwise dialog between the driver-access layer's board table set-up and tear-down,
// with the user's last selections read before and written after it.
#include "GenTLSetupDlg.h"
#include "Profile.h"

#include "dva.h"

#include <QApplication>

int main(int argc, char** argv)
{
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
    clsetup::WriteProfile(profile);
    DVA_BoardTableTerm();
    return 0;
}
