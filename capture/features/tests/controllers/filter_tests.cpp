// The feature browser's filter over a small description with every visibility level, unusable
// features, an empty category and a row without a feature item.
#include "../model/feature_fixture.h"

#include "controllers/FeatureBrowserFilterModel.h"
#include "model/FeatureBrowserModel.h"

#include <gtest/gtest.h>

#include <set>

using namespace featuretest;

namespace {

const char* kVisibilityDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="FilterTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>Acquisition</pFeature>
    <pFeature>Analog</pFeature>
    <pFeature>Misc</pFeature>
    <pFeature>Port</pFeature>
  </Category>
  <Category Name="Acquisition">
    <pFeature>GainRaw</pFeature>
    <pFeature>DigitalGain</pFeature>
    <pFeature>ExposureTime</pFeature>
    <pFeature>TestPattern</pFeature>
    <pFeature>GainUnimplemented</pFeature>
    <pFeature>GainUnavailable</pFeature>
  </Category>
  <Category Name="Analog"><Visibility>Expert</Visibility><pFeature>BlackLevel</pFeature></Category>
  <Category Name="Misc"><pFeature>Width</pFeature></Category>
  <Integer Name="GainRaw"><DisplayName>Gain Raw</DisplayName><Value>1</Value></Integer>
  <Integer Name="DigitalGain"><Visibility>Expert</Visibility><DisplayName>digital GAIN</DisplayName><Value>1</Value></Integer>
  <Integer Name="ExposureTime"><Visibility>Guru</Visibility><Value>1</Value></Integer>
  <Integer Name="TestPattern"><Visibility>Invisible</Visibility><Value>1</Value></Integer>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Integer Name="GainUnimplemented"><Value>1</Value><pIsImplemented>Zero</pIsImplemented></Integer>
  <Integer Name="GainUnavailable"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></Integer>
  <Integer Name="BlackLevel"><Value>1</Value></Integer>
  <Integer Name="Width"><Value>640</Value></Integer>
  <Port Name="Port"/>
</RegisterDescription>
)";

// The first-column texts of every row the filter lets through, depth first.
void Collect(const QAbstractItemModel& model, const QModelIndex& parent, std::set<std::string>& names)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        names.insert(index.data().toString().toStdString());
        Collect(model, index, names);
    }
}

} // namespace

TEST(FeatureBrowserFilter, LevelsAccessAndSearchText)
{
    FeatureMap device(kVisibilityDescription);
    CFeatureBrowserModel model("Filter", device.map);
    model.ConnectItems();
    model.Refresh();
    CFeatureBrowserFilterModel filter;
    filter.setSourceModel(&model);
    EXPECT_EQ(filter.GetVisibility(), 0);

    using Names = std::set<std::string>;
    struct Case {
        int level;
        const char* search;
        Names visible;
    };
    const Case cases[] = {
        {0, "", {"Acquisition", "Gain Raw", "Misc", "Width", "Port"}},
        {1, "", {"Acquisition", "Gain Raw", "digital GAIN", "Analog", "BlackLevel", "Misc", "Width", "Port"}},
        {2,
         "",
         {"Acquisition", "Gain Raw", "digital GAIN", "ExposureTime", "Analog", "BlackLevel", "Misc", "Width",
          "Port"}},
        {3,
         "",
         {"Acquisition", "Gain Raw", "digital GAIN", "ExposureTime", "TestPattern", "Analog", "BlackLevel",
          "Misc", "Width", "Port"}},
        // Any mix of case; categories stay (also empty ones), the row without an item too.
        {3, "gain", {"Acquisition", "Gain Raw", "digital GAIN", "Analog", "Misc", "Port"}},
        {0, "GAIN", {"Acquisition", "Gain Raw", "Misc", "Port"}},
        {3, "exposure", {"Acquisition", "ExposureTime", "Analog", "Misc", "Port"}},
        {3, "nothing like it", {"Acquisition", "Analog", "Misc", "Port"}},
        // The search text is a regular expression.
        {3, "^w", {"Acquisition", "Analog", "Misc", "Width", "Port"}},
        // A level no action has (an empty selector) shows no feature of any level.
        {-1, "", {"Port"}},
    };
    for (const Case& c : cases) {
        filter.SetVisibility(c.level);
        filter.setFilterRegExp(QString::fromUtf8(c.search));
        Names shown;
        Collect(filter, QModelIndex(), shown);
        EXPECT_EQ(shown, c.visible) << "level " << c.level << " search '" << c.search << "'";
        // Not implemented and not available are hidden at every level and search.
        EXPECT_EQ(shown.count("GainUnimplemented") + shown.count("GainUnavailable"), 0u);
    }
}

TEST(FeatureBrowserFilter, ForwardsValueChanges)
{
    FeatureMap device(kVisibilityDescription);
    CFeatureBrowserModel model("Filter", device.map);
    CFeatureBrowserFilterModel filter;
    filter.setSourceModel(&model);
    filter.SetVisibility(3);
    int changes = 0;
    QObject::connect(&filter, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& topLeft, const QModelIndex&, const QVector<int>&) {
                         EXPECT_EQ(topLeft.model(), &filter);
                         ++changes;
                     });
    model.ConnectItems();
    model.Refresh();
    EXPECT_GT(changes, 0);
}
