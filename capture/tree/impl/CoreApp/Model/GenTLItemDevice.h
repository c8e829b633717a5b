// The device-tree row of one device of an interface (in practice one camera channel): while the
// device is open it holds the opened device and, for a CoaXPress device of a compatible producer,
// the register console, whose commands it carries out through the producer's register-access
// features.
#pragma once

#include "DeviceLocation.h"
#include "GenTLItem.h"

#include <QIcon>

#include <cstdint>
#include <memory>
#include <string>

class CCommandLineController;
class CDeviceW;
class CGenICamFeatureBrowserController;
class QTabWidget;
class QWidget;

class CGenTLItemDevice : public CGenTLItem {
    Q_OBJECT
public:
    explicit CGenTLItemDevice(const DeviceLocation& location);
    ~CGenTLItemDevice() override;

    QVariant data(int role = Qt::UserRole + 1) const override;

    // The device connection hands the opened device over right after opening it.
    void SetDevice(std::shared_ptr<CDeviceW> device);
    bool IsOpen() const { return m_device != nullptr; }
    // Empty while closed.
    std::shared_ptr<CDeviceW> GetDevice() const { return m_device; }
    const DeviceLocation& GetLocation() const { return m_location; }
    // A new, empty feature browser, then the register console of an open CoaXPress device whose
    // producer supports it; an incompatible producer is reported as a warning. Failures of the
    // producer's version and vendor queries propagate.
    void CreateCommandLine();
    // Null while the device is closed.
    CGenICamFeatureBrowserController* GetFeatureBrowserController() const { return m_featureBrowser.get(); }
    QTabWidget* GetFeatureBrowserWidget() const;
    // The console widget, or null when there is no console.
    QWidget* GetCommandLineView() const;
    // Releases the feature browser, the console and the device between ItemAboutToBeClosed and
    // ItemClosed; nothing when the device is not open. The browser goes first: an open editor of it
    // holds a node-map lock that the device's event listener waits for as it stops.
    void Close() override;
    // Open, and its interface reports the transport-layer type "CXP" for it.
    bool IsCoaXPressDevice() const;

    // One register command of the console: "R"/"W" read or write a camera register, "G"/"S" a
    // frame-grabber register; type "U" an unsigned 32-bit integer, "S" a string, anything else a
    // byte array. The buffer holds at least four bytes and at least the byte count. Never throws:
    // the result, or the failure, is one report text.
    void ExecuteRegisterCommand(const std::string& command, uint64_t* address, unsigned char* buffer,
                                uint64_t* bytes, const std::string& type);
    // Writes an integer feature of the device module (sign-widened); a missing or unavailable feature
    // is left alone. GenApi and other failures are raised as CQualifiedError.
    void SetIntegerFeature(std::string name, int32_t value);
    // The declared maximum of ZNX_Register_Data_Length: the largest byte count of one command.
    int64_t GetMaxRegisterDataLength();

signals:
    void report(QString text);

private:
    QIcon m_icon;
    QIcon m_iconWithoutStream;
    DeviceLocation m_location;
    std::shared_ptr<CDeviceW> m_device;
    std::shared_ptr<CGenICamFeatureBrowserController> m_featureBrowser;
    std::shared_ptr<CCommandLineController> m_commandLine;
};
