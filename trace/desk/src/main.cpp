// tracedesk: shows and writes the trace settings and collects traces of running processes.
#include "trace_desk_dialog.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Varnholt"));
    QApplication::setApplicationName(QStringLiteral("tracedesk"));
    Cznx_log_managerDlg dialog;
    dialog.exec();
    return 0;
}
