// A private per-user settings store for the capture application's tests: the application's
// identity and a fresh folder for its native settings, dropped with the test.
#pragma once

#include "vh_testing.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>

namespace capturetest {

class PrivateSettings {
public:
    PrivateSettings()
    {
        QCoreApplication::setOrganizationName("Varnholt");
        QCoreApplication::setOrganizationDomain("varnholt.example");
        QCoreApplication::setApplicationName("KivoCapture");
        // Qt reads XDG_CONFIG_HOME once per process: the path is set for the store itself too.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(config_.str()));
    }
    const vhtest::ScopedTempDir& folder() const { return config_; }

private:
    vhtest::ScopedTempDir config_{"kivo-config"};
    vhtest::ScopedEnv env_{"XDG_CONFIG_HOME", config_.str()};
};

} // namespace capturetest
