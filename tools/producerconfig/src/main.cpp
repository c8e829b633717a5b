// producerconfig: edits the GenTL producer's machine-wide settings in one dialog.
#include "CProducerConfig.h"
#include "ProducerConfigRun.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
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
