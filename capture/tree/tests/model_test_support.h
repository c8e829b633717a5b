// The device tree model over copies of the consumer's tree fixture, with Qt's model tester attached
// throughout: the fixture of the model's tests and their helpers.
#pragma once

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLModel.h"
#include "Preferences/PreferencesPort.h"
#include "test_description.h"
#include "tree_test_support.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace capturetest {

inline std::string Text(const QStandardItem* item)
{
    return item ? item->text().toStdString() : "<none>";
}

// The rows under an item as "text[child,child]" lines, for comparing whole trees.
inline std::string Shape(const QStandardItem* item)
{
    std::string out;
    for (int row = 0; row < item->rowCount(); ++row) {
        out += (out.empty() ? "" : ",") + Text(item->child(row));
        if (item->child(row)->rowCount() > 0)
            out += "[" + Shape(item->child(row)) + "]";
    }
    return out;
}

class ModelTest : public consumer_test::TreeTest {
protected:
    void SetUp() override
    {
        consumer_test::TreeTest::SetUp();
        model = std::make_unique<CGenTLModel>(preferences);
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        tester.reset();
        model.reset();
        consumer_test::TreeTest::TearDown();
    }

    void Script(consumer_test::FixtureCopy& copy, std::vector<fixture::TreeInterface> interfaces)
    {
        copy.Script([&](fixture::Tree& t) {
            t.interfaces = std::move(interfaces);
            // Opened modules need a description of their own.
            t.description = consumer_test::kPlainDescription;
            t.interfacesChanged = t.devicesChanged = true;
        });
    }
    // One enumeration and rebuild, as the worker's Done brings it.
    void Rebuild()
    {
        CTLFactory::GetInstance()->UpdateDeviceList();
        model->UpdateQtModel();
    }
    QStandardItem* Root() { return model->invisibleRootItem(); }
    CGenTLItemDevice* Device(QStandardItem* interface, int row)
    {
        return dynamic_cast<CGenTLItemDevice*>(interface->child(row));
    }

    // Read by the model when it connects a device: none unless a test makes them.
    std::unique_ptr<CPreferencesPort> preferences;
    std::unique_ptr<CGenTLModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace capturetest
