// The feature browser's filter over a small description with every visibility level, unusable
// features, an empty category and a row without a feature item.
#include "../model/feature_fixture.h"

#include "../model/model_support.h"

#include "controllers/FeatureBrowserFilterModel.h"
#include "model/FeatureBrowserModel.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>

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

// One dataChanged as (parent's name, first row, last row, first column, last column).
using Range = std::tuple<std::string, int, int, int, int>;

Range RangeOf(const QList<QVariant>& signal)
{
    const QModelIndex topLeft = signal[0].toModelIndex();
    const QModelIndex bottomRight = signal[1].toModelIndex();
    EXPECT_TRUE(topLeft.isValid() && bottomRight.isValid());
    EXPECT_EQ(topLeft.parent(), bottomRight.parent());
    return Range(topLeft.parent().data().toString().toStdString(), topLeft.row(), bottomRight.row(),
                 topLeft.column(), bottomRight.column());
}

std::multiset<Range> RangesOf(const QSignalSpy& spy)
{
    std::multiset<Range> ranges;
    for (const QList<QVariant>& signal : spy)
        ranges.insert(RangeOf(signal));
    return ranges;
}

// The model over the description after its first pass, with the filter on top of it.
struct FilteredModel {
    FeatureMap device{kVisibilityDescription};
    CFeatureBrowserModel model{"Filter", device.map};
    CFeatureBrowserFilterModel filter;
    FilteredModel()
    {
        model.ConnectItems();
        model.Refresh();
        filter.setSourceModel(&model);
    }
    void Queue(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            model.QueueItemForRefresh(ItemOf(model, name));
    }
};

} // namespace

// A pass announces each run of neighbouring changed rows of one parent once, in the value column,
// and nothing else.
TEST(FeatureBrowserFilter, APassAnnouncesRunsOfChangedRows)
{
    FilteredModel f;
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);

    // Acquisition's rows 0 to 2 and 5, Misc's row 0, and the root's rows 0 and 1 (categories).
    f.Queue({"GainUnavailable", "Width", "ExposureTime", "Acquisition", "GainRaw", "Analog", "DigitalGain"});
    f.model.Refresh();
    EXPECT_EQ(RangesOf(changed), (std::multiset<Range>{{"", 0, 1, 1, 1},
                                                       {"Acquisition", 0, 2, 1, 1},
                                                       {"Acquisition", 5, 5, 1, 1},
                                                       {"Misc", 0, 0, 1, 1}}));
}

// From the refresh thread a pass reaches the GUI thread as one delivery; the filter passes each
// range on as the span of the rows it shows and keeps showing the right rows.
TEST(FeatureBrowserFilter, APassFromAnotherThreadReachesTheFilterAsShownRanges)
{
    FilteredModel f;
    f.filter.SetVisibility(1);
    std::set<std::string> before;
    Collect(f.filter, QModelIndex(), before);
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    QSignalSpy shown(&f.filter, &QAbstractItemModel::dataChanged);

    // Every feature of Acquisition: at Expert level Gain Raw and digital GAIN (rows 0 and 1) show.
    f.Queue({"GainRaw", "DigitalGain", "ExposureTime", "TestPattern", "GainUnimplemented", "GainUnavailable",
             "Width"});
    std::thread([&] { f.model.Refresh(); }).join();
    EXPECT_EQ(changed.count(), 0) << "delivered on the model's own thread";
    QCoreApplication::processEvents();

    EXPECT_EQ(RangesOf(changed), (std::multiset<Range>{{"Acquisition", 0, 5, 1, 1}, {"Misc", 0, 0, 1, 1}}));
    ASSERT_GT(shown.count(), 0);
    std::set<std::pair<std::string, int>> shownRows;
    for (const QList<QVariant>& signal : shown) {
        const Range range = RangeOf(signal);
        EXPECT_EQ(signal[0].toModelIndex().model(), &f.filter);
        for (int row = std::get<1>(range); row <= std::get<2>(range); ++row)
            shownRows.insert({std::get<0>(range), row});
    }
    EXPECT_EQ(shownRows,
              (std::set<std::pair<std::string, int>>{{"Acquisition", 0}, {"Acquisition", 1}, {"Misc", 0}}));
    std::set<std::string> after;
    Collect(f.filter, QModelIndex(), after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.count("digital GAIN"), 1u);
    EXPECT_EQ(after.count("ExposureTime"), 0u);
}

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
