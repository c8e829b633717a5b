// producerconfig: edits the GenTL producer's machine-wide settings in one dialog.
#include "CProducerConfig.h"
#include "ProducerConfigRun.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>

int main(int argc, char** argv)
{
    // Past a file-size limit (ulimit -f) a write fails and the failure is said; the signal would
    // end the program first, without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Varnholt");
    QApplication::setApplicationName("ProducerConfig");
    return producerconfig::RunProducerConfig(
        [](producerconfig::CProducerConfig& dialog) {
            dialog.show();
            return dialog.exec();
        },
        [](const QString& text) {
            QMessageBox box;
            box.setText(text);
            box.exec();
        });
}
