// The device row's register commands over the producer's register-access features (address, data
// length, data array, command) of the device module, and the text each command reports.
#include "GenTLItemDevice.h"

#include "DeviceW.h"
#include "QualifiedError.h"

#include <Base/GCBase.h>
#include <GenApi/GenApi.h>

#include <exception>

namespace {

// Runs f, raising its GenApi and other failures as a CQualifiedError with their description.
template <class F> auto WithQualifiedErrors(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const CQualifiedError&) {
        throw;
    } catch (const GenICam::GenericException& e) {
        throw CQualifiedError(e.GetDescription(), ErrorSeverity::Error);
    } catch (const std::exception& e) {
        throw CQualifiedError(e.what(), ErrorSeverity::Error);
    } catch (...) {
        throw CQualifiedError("Unknown error", ErrorSeverity::Error);
    }
}

QString MissingFeature(const char* name)
{
    return QStringLiteral("Failed to retrieve \"%1\" feature.").arg(QLatin1String(name));
}

// An integer feature of the node map that exists and is available, else null.
GenApi::CIntegerPtr AvailableInteger(GenApi::CNodeMapRef nodemap, const std::string& name)
{
    GenApi::CIntegerPtr feature = nodemap._GetNode(name.c_str());
    return GenApi::IsAvailable(feature) ? feature : GenApi::CIntegerPtr();
}

// The register-access settings must all take: a command run on with an old address or length would
// access the wrong register.
void SetRegisterSetting(GenApi::CNodeMapRef nodemap, const char* name, uint32_t value)
{
    WithQualifiedErrors([&] {
        GenApi::CIntegerPtr feature = AvailableInteger(nodemap, name);
        if (!feature)
            throw CQualifiedError(MissingFeature(name).toStdString(), ErrorSeverity::Error);
        // Zero-extended: addresses from 0x80000000 on are addresses, not negative numbers.
        feature->SetValue(static_cast<int64_t>(value));
    });
}

// Puts an access setting back as the operator had it once a command is done with it: the address
// and the length are features the feature browser shows, and a command is no edit of them. A value
// the feature does not take (a length never set) is not put back, and neither is one whose feature
// cannot be read; a failed put-back leaves the command's value, which the next command sets anew.
class SettingPutBack {
public:
    SettingPutBack(GenApi::CNodeMapRef nodemap, const char* name)
    {
        try {
            GenApi::CIntegerPtr feature = AvailableInteger(nodemap, name);
            if (!feature || !GenApi::IsReadable(feature))
                return;
            const int64_t value = feature->GetValue();
            if (value >= feature->GetMin() && value <= feature->GetMax()) {
                feature_ = feature;
                value_ = value;
            }
        } catch (...) {
        }
    }
    ~SettingPutBack()
    {
        try {
            if (feature_ && feature_->GetValue() != value_)
                feature_->SetValue(value_);
        } catch (...) {
        }
    }
    SettingPutBack(const SettingPutBack&) = delete;
    SettingPutBack& operator=(const SettingPutBack&) = delete;

private:
    GenApi::CIntegerPtr feature_;
    int64_t value_ = 0;
};

QString HexDump(const unsigned char* buffer, uint32_t count)
{
    QString dump;
    for (uint32_t i = 0; i < count; ++i)
        dump += QStringLiteral("%1 ").arg(uint{buffer[i]}, 2, 16, QLatin1Char('0')).toUpper();
    return dump;
}

// The result text of a command whose bytes are in the buffer.
QString ResultText(char letter, uint64_t address, const unsigned char* buffer, uint32_t count,
                   const std::string& type)
{
    const bool read = letter == 'R' || letter == 'G';
    const bool write = letter == 'W' || letter == 'S';
    QString text = QStringLiteral("(%1 byte%2) ").arg(count).arg(count == 1 ? "" : "s");
    if (read)
        text += "from ";
    else if (write)
        text += "written to ";
    text += QStringLiteral("the %1 at address 0x")
                .arg(letter == 'R' || letter == 'W' ? "camera" : "frame grabber");
    text += QString::number(address, 16).toUpper() + ":\n";
    QString prefix;
    if (type == "U") {
        prefix = read ? "Read unsigned int " : write ? "Unsigned int " : "";
        // The first four bytes, whatever the count: most significant first for the camera, whose
        // registers are big-endian; least significant first for the frame grabber, as the command
        // language stores a frame-grabber value.
        const bool grabber = letter == 'G' || letter == 'S';
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | buffer[grabber ? 3 - i : i];
        text += "0x" + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper() +
                QStringLiteral(" (%1)").arg(value);
    } else if (type == "S") {
        prefix = read ? "Read string " : write ? "String " : "";
        for (uint32_t i = 0; i < count; ++i)
            text += QChar::fromLatin1(static_cast<char>(buffer[i]));
        text += "\n" + HexDump(buffer, count);
    } else {
        prefix = read ? "Read byte array " : write ? "Byte array " : "";
        text += HexDump(buffer, count);
    }
    return prefix + text;
}

} // namespace

void CGenTLItemDevice::SetIntegerFeature(std::string name, int32_t value)
{
    if (!m_device)
        return;
    WithQualifiedErrors([&] {
        if (GenApi::CIntegerPtr feature = AvailableInteger(m_device->GetDeviceNodemap(), name))
            feature->SetValue(static_cast<int64_t>(value));
    });
}

int64_t CGenTLItemDevice::GetMaxRegisterDataLength()
{
    if (!m_device)
        throw CQualifiedError("Device is not open.", ErrorSeverity::Error);
    return WithQualifiedErrors([&]() -> int64_t {
        GenApi::CIntegerPtr feature =
            AvailableInteger(m_device->GetDeviceNodemap(), "ZNX_Register_Data_Length");
        if (!feature)
            throw CQualifiedError(MissingFeature("ZNX_Register_Data_Length").toStdString(),
                                  ErrorSeverity::Error);
        return feature->GetMax();
    });
}

void CGenTLItemDevice::ExecuteRegisterCommand(const std::string& command, uint64_t* address,
                                              unsigned char* buffer, uint64_t* bytes, const std::string& type)
{
    if (!IsOpen()) {
        emit report("Device is not open.");
        return;
    }
    if (!buffer) {
        emit report("Invalid command buffer.");
        return;
    }
    if (command.empty() || !address) {
        emit report("Invalid command.");
        return;
    }
    if (!bytes || *bytes == 0) {
        emit report("Invalid command size specified.");
        return;
    }
    const char letter = command[0];
    const uint32_t count = static_cast<uint32_t>(*bytes);
    try {
        GenApi::CNodeMapRef nodemap = m_device->GetDeviceNodemap();
        {
            // The whole command under the node map's lock, so that no one sees or writes under the
            // borrowed address and length; they are put back before the lock is given back, and
            // the report is sent after it.
            GenApi::AutoLock lock(nodemap._Ptr->GetLock());
            const SettingPutBack keptAddress(nodemap, "ZNX_Register_Address");
            const SettingPutBack keptLength(nodemap, "ZNX_Register_Data_Length");
            SetRegisterSetting(nodemap, "ZNX_Register_Address", static_cast<uint32_t>(*address));
            SetRegisterSetting(nodemap, "ZNX_Register_Data_Length", count);
            GenApi::CRegisterPtr data = nodemap._GetNode("ZNX_Register_Data_Array");
            if (!data)
                throw CQualifiedError(MissingFeature("ZNX_Register_Data_Array").toStdString(),
                                      ErrorSeverity::Error);
            if (letter == 'W' || letter == 'S')
                data->Set(buffer, count, true);
            // Writing the command makes the producer carry out the access.
            SetRegisterSetting(nodemap, "ZNX_Register_Command", static_cast<unsigned char>(letter));
            // The producer filled the array behind GenApi's back: its cache holds the previous bytes.
            if (letter == 'R' || letter == 'G')
                data->Get(buffer, count, false, true);
        }
        emit report(ResultText(letter, *address, buffer, count, type));
    } catch (const CQualifiedError& error) {
        emit report("Failed executing command: " + QString::fromStdString(error.GetMessage()));
    } catch (const GenICam::GenericException& e) {
        emit report("Failed executing command: " + QString::fromUtf8(e.GetDescription()));
    } catch (const std::exception& e) {
        emit report("Failed executing command: " + QString::fromUtf8(e.what()));
    } catch (...) {
        emit report("Failed executing command: unknown error.");
    }
}
