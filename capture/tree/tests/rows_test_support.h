// Device rows over the consumer's tree fixture: a producer copy whose CoaXPress devices serve the
// register-access features over register spaces the tests read back directly, and rows opened on
// them as the device connection opens them.
#pragma once

#include "CoreApp/Model/GenTLItemDevice.h"
#include "DeviceW.h"
#include "fixture_register_access.h"
#include "test_description.h"
#include "tree_test_support.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace rows_test {

using consumer_test::FixtureCopy;
using Bytes = std::vector<uint8_t>;

// A CoaXPress device of the tree fixture with the register-access service over `spaces`.
inline fixture::TreeDevice CxpDevice(const std::string& id, std::shared_ptr<fixture::RegisterSpaces> spaces,
                                     const std::string& description = fixture::kRegisterAccessDescription)
{
    fixture::TreeDevice device = consumer_test::MakeDevice(id);
    device.name = "CXP Camera " + id + " Channel #1";
    device.tlType = "CXP";
    device.description = description;
    device.registerSpaces = std::move(spaces);
    return device;
}

// The register-access description with one text replaced (a feature removed, say).
inline std::string DescriptionWith(const std::string& from, const std::string& to)
{
    std::string text = fixture::kRegisterAccessDescription;
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class RowsTest : public consumer_test::TreeTest {
protected:
    void TearDown() override
    {
        rows.clear();
        consumer_test::TreeTest::TearDown();
    }

    // One producer "p" with one interface holding the devices; the walk has listed them.
    FixtureCopy& Producer(std::vector<fixture::TreeDevice> devices)
    {
        FixtureCopy& copy = AddProducer("p");
        copy.Script([&](fixture::Tree& t) {
            t.interfaces = {consumer_test::MakeInterface("IF0", std::move(devices))};
            // The system and interface modules need a description of their own for their events.
            t.description = consumer_test::kPlainDescription;
        });
        CTLFactory::GetInstance()->UpdateDeviceList();
        return copy;
    }

    // A row for the listed device, opened and given its console as the device connection does.
    CGenTLItemDevice& OpenRow(const FixtureCopy& copy, const std::string& id, bool createCommandLine = true)
    {
        const DeviceLocation location = LocationOf(copy, id);
        rows.push_back(std::make_unique<CGenTLItemDevice>(location));
        CGenTLItemDevice& row = *rows.back();
        row.SetDevice(CTLFactory::GetInstance()->OpenDevice(location, GenTL::DEVICE_ACCESS_CONTROL));
        if (createCommandLine)
            row.CreateCommandLine();
        return row;
    }

    std::vector<std::unique_ptr<CGenTLItemDevice>> rows;
};

// The console's parts, found by their object names and kinds.
struct Console {
    explicit Console(QWidget* view) : view(view)
    {
        if (view) {
            output = view->findChild<QTextEdit*>("textEdit");
            input = view->findChild<QLineEdit*>();
        }
    }
    QString Text() const { return output ? output->toPlainText() : QString(); }

    QWidget* view = nullptr;
    QTextEdit* output = nullptr;
    QLineEdit* input = nullptr;
};

} // namespace rows_test
