// One run of the producer configuration editor: read the settings, show the dialog, write both
// views on OK; failures end in a message box.
#pragma once

#include <QString>

#include <functional>

namespace producerconfig {

class CProducerConfig;

// Runs the filled dialog and answers its result (QDialog::Accepted or Rejected).
using DialogRunner = std::function<int(CProducerConfig&)>;
// Shows a plain message box without a parent.
using MessageSink = std::function<void(const QString&)>;

// The exit code: 1 when the settings key cannot be read, else the dialog's result (0 when an
// exception ended the run before the dialog).
int RunProducerConfig(const DialogRunner& runDialog, const MessageSink& showMessage);

} // namespace producerconfig
