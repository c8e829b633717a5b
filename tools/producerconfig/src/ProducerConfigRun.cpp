// The editor's run: settings in, dialog, settings out, failures reported in message boxes.
#include "ProducerConfigRun.h"

#include "CProducerConfig.h"
#include "ProducerSettings.h"

#include <exception>

namespace producerconfig {

// Carries the settings from the registry through the dialog and back: load, fill the fields, run
// the dialog, collect the fields, save. The dialog runner and the message sink come from the
// caller, so the whole path can run without a screen. A failed load or a dialog that is not
// accepted ends the run early, and an exception thrown on the way is turned into a message.
int RunProducerConfig(const DialogRunner& runDialog, const MessageSink& showMessage)
{
    // Declared outside the try so the final return can use it after an exception: 0 if the dialog
    // never finished, the dialog's own result if the save threw.
    int result = 0;
    try {
        std::string error;
        const auto settings = LoadProducerSettings(error);
        if (!settings) {
            showMessage(QString::fromStdString(error));
            return 1;
        }
        CProducerConfig dialog;
        dialog.SetCameraXmlFile(QString::fromStdString(settings->debugCameraUrl));
        dialog.SetLogDirectory(QString::fromStdString(settings->debugInfoOutputDir));
        dialog.SetDebugLogging(settings->debugOutputEnable);
        dialog.SetOverride(settings->enableDebugCameraUrl);
        dialog.SetTimeout(settings->timeOut);
        dialog.SetCxpV10(settings->cxpV11Enable);
        dialog.SetWidthRegister(settings->widthAddress);
        dialog.SetHeightRegister(settings->heightAddress);
        dialog.SetPixelFormatRegister(settings->pixelFormatAddress);

        result = runDialog(dialog);
        // Leaving here on Cancel is what keeps the registry untouched.
        if (result != QDialog::Accepted)
            return result;

        ProducerSettingsWrite out;
        out.debugCameraUrl = dialog.CameraXmlFile().toStdString();
        out.enableDebugCameraUrl = dialog.Override();
        out.cxpV11Enable = dialog.CxpV10();
        out.widthAddress = dialog.WidthRegister();
        out.heightAddress = dialog.HeightRegister();
        out.pixelFormatAddress = dialog.PixelFormatRegister();
        out.debugOutputEnable = dialog.DebugLogging();
        out.debugInfoOutputDir = dialog.LogDirectory().toStdString();
        out.timeOut = static_cast<uint32_t>(dialog.Timeout());
        // A failed save is only reported; the run still answers Accepted, which is 1, the same
        // number as a failed load.
        if (const auto failure = SaveProducerSettings(out))
            showMessage(QString::fromStdString(*failure));
    } catch (const std::exception& e) {
        showMessage(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // The registry layer's ensure text among them: a programming error, not the user's.
        showMessage("Unknown exception.");
    }
    return result;
}

} // namespace producerconfig
