// One refresh pass of the feature model over 1000 features (integers, floats, enumerations,
// booleans, strings; every item queued), beside the same GenApi reads in a plain loop; and the
// same pass as a browser makes it: on its worker thread, with the value changes carried to the
// filter and the tree view on the GUI thread.
#include "vh_bench_reporter.h"

#include "controllers/FeatureBrowserController.h"
#include "controllers/ModelRefresh.h"
#include "model/FeatureBrowserModel.h"
#include "model/FeatureBrowserModelItem.h"
#include "vh_bench_run.h"

#include <GenApi/GenApi.h>

#include <QApplication>
#include <QStandardItem>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sizes both the port's memory and the description, so a change here keeps the two in step.
constexpr int kPerKind = 200; // five kinds: 1000 features

// Addresses are plain offsets into the byte array, so a register read costs one memcpy. Nothing
// here checks the range: address plus length must stay within the array, which holds for the
// addresses Description() gives out.
class MemoryPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        std::memcpy(buffer, bytes.data() + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        std::memcpy(bytes.data() + address, buffer, static_cast<size_t>(length));
    }
    // One 16-byte slot per register: 200 * 5 * 16 = 16000 bytes. The last string starts at 199 *
    // 80 + 64 = 15984 and ends with the array. All zeros is a valid start for each kind; an
    // enumeration, for one, then stands at its entry Zero.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kPerKind * 5 * 16, 0);
};

// Gathers the category's feature list and the nodes themselves in two strings during one loop,
// because the Root category names all features before the first of them is defined.
std::string Description()
{
    std::string features, nodes;
    int64_t address = 0;
    // Adds the register that a feature's pValue points to, named after the feature with "Reg"
    // behind it. The address moves on by 16 whatever the length, so registers of 4 and 8 bytes
    // never overlap.
    auto reg = [&](const std::string& name, const char* kind, int length) {
        nodes +=
            "<" + std::string(kind) + " Name=\"" + name + "Reg\"><Address>" + std::to_string(address) +
            "</Address><Length>" + std::to_string(length) +
            "</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Endianess>LittleEndian</Endianess></" +
            kind + ">\n";
        address += 16;
    };
    for (int i = 0; i < kPerKind; ++i) {
        const std::string n = std::to_string(i);
        features += "<pFeature>I" + n + "</pFeature><pFeature>F" + n + "</pFeature><pFeature>E" + n +
                    "</pFeature><pFeature>B" + n + "</pFeature><pFeature>S" + n + "</pFeature>";
        nodes += "<Integer Name=\"I" + n + "\"><Description>Integer " + n +
                 ". Second sentence.</Description><pValue>I" + n +
                 "Reg</pValue><Min>0</Min><Max>100000</Max><Inc>1</Inc><Unit>px</Unit></Integer>\n";
        reg("I" + n, "IntReg", 4);
        nodes += "<Float Name=\"F" + n + "\"><pValue>F" + n +
                 "Reg</pValue><Min>0</Min><Max>1000</Max><Unit>ms</Unit></Float>\n";
        reg("F" + n, "FloatReg", 8);
        nodes += "<Enumeration Name=\"E" + n +
                 "\"><EnumEntry Name=\"Zero\"><Value>0</Value></EnumEntry>"
                 "<EnumEntry Name=\"One\"><Value>1</Value></EnumEntry><EnumEntry "
                 "Name=\"Two\"><Value>2</Value></EnumEntry>"
                 "<pValue>E" +
                 n + "Reg</pValue></Enumeration>\n";
        reg("E" + n, "IntReg", 4);
        nodes += "<Boolean Name=\"B" + n + "\"><pValue>B" + n + "Reg</pValue></Boolean>\n";
        reg("B" + n, "IntReg", 4);
        // A string feature is its own register, so it takes its address directly and moves it on
        // without reg(). For index 0 the addresses are I 0, F 16, E 32, B 48 and S 64; index 1
        // starts at 80.
        nodes += "<StringReg Name=\"S" + n + "\"><Address>" + std::to_string(address) +
                 "</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Port</pPort></StringReg>\n";
        address += 16;
    }
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Bench" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
<Category Name="Root">)" +
           features + "</Category>\n" + nodes + "<Port Name=\"Port\"/>\n</RegisterDescription>\n";
}

// The map keeps using the port after connecting, so the port is declared first: members are
// destroyed in reverse order, and the map goes before the port does.
struct Loaded {
    MemoryPort port;
    GenApi::CNodeMapRef map{"Bench"};
    Loaded()
    {
        // The description has to be loaded first, since connecting looks for its node named
        // "Port".
        map._LoadXMLFromString(Description().c_str());
        map._Connect(&port, "Port");
    }
};

// Collects the cells of column 1, one for each top-level row. The pointers stay owned by the model
// and are gathered once, outside the timed loop.
std::vector<CFeatureBrowserModelItem*> ValueItems(CFeatureBrowserModel& model)
{
    std::vector<CFeatureBrowserModelItem*> items;
    for (int row = 0; row < model.rowCount(); ++row)
        items.push_back(dynamic_cast<CFeatureBrowserModelItem*>(model.item(row, 1)));
    return items;
}

// Drops the node map's caches and queues every value cell, as a pass over changed values sees it.
void QueueAll(Loaded& loaded, CFeatureBrowserModel& model,
              const std::vector<CFeatureBrowserModelItem*>& items)
{
    // Without this the reads after the first pass would come from the node map's cache, and the
    // comparison with the plain loop, which drops the caches too, would not hold.
    loaded.map._InvalidateNodes();
    for (CFeatureBrowserModelItem* item : items)
        model.QueueItemForRefresh(item);
}

// Runs the pass directly on the calling thread, with no worker and no view, so the time is that of
// the model and its GenApi reads. Queueing the items is part of the measured time.
void RefreshPass_Model(benchmark::State& state)
{
    Loaded loaded;
    CFeatureBrowserModel model("Bench", loaded.map);
    model.ConnectItems();
    model.Refresh(); // the one-time texts are read here, as in a browser's first pass
    const std::vector<CFeatureBrowserModelItem*> items = ValueItems(model);
    for (auto _ : state) {
        QueueAll(loaded, model, items);
        model.Refresh();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}

// The pass a browser runs: queued to its worker thread, the changes delivered on the GUI thread to
// the filter model and the (hidden) tree view.
void RefreshPass_Browser(benchmark::State& state)
{
    Loaded loaded;
    // Declared after the node map it works on, so it is destroyed before the map.
    CFeatureBrowserController browser("Bench", loaded.map, false);
    CModelRefresh* refresher = browser.GetRefresher();
    // The constructor's first pass.
    QMetaObject::invokeMethod(refresher, "OneShot", Qt::BlockingQueuedConnection);
    // Delivers what the first pass posted to this thread, so that it is not counted in the first
    // measured iteration.
    QCoreApplication::processEvents();
    CFeatureBrowserModel& model = *browser.GetModel();
    const std::vector<CFeatureBrowserModelItem*> items = ValueItems(model);
    for (auto _ : state) {
        QueueAll(loaded, model, items);
        // Waits until OneShot has returned on the refresher's thread. That has to be another
        // thread than this one, as a blocking queued call to an object of the same thread
        // deadlocks. The events handled next are then those of a finished pass.
        QMetaObject::invokeMethod(refresher, "OneShot", Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
}

// The reads a refresh pass makes, straight through GenApi.
void RefreshPass_PlainGenApi(benchmark::State& state)
{
    Loaded loaded;
    GenApi::FeatureList_t features;
    GenApi::CCategoryPtr(loaded.map._GetNode("Root"))->GetFeatures(features);
    // Every value read is added in, whatever it means, so the compiler cannot drop the reads. The
    // sum itself is of no interest and runs on over the iterations.
    int64_t sink = 0;
    for (auto _ : state) {
        loaded.map._InvalidateNodes();
        for (GenApi::IValue* value : features) {
            GenApi::INode* node = value->GetNode();
            sink += node->GetAccessMode() + node->GetVisibility();
            switch (node->GetPrincipalInterfaceType()) {
            case GenApi::intfIInteger: {
                GenApi::CIntegerPtr p(node);
                // One lock covers all reads of the integer, limits and value alike, and is
                // released at the closing brace of this case.
                GenApi::AutoLock lock(node->GetNodeMap()->GetLock());
                sink += p->GetMin() + p->GetMax() + p->GetInc() + p->GetRepresentation() +
                        int64_t(p->GetListOfValidValues(true).size()) + int64_t(p->GetUnit().size()) +
                        p->GetValue();
                break;
            }
            case GenApi::intfIFloat: {
                GenApi::CFloatPtr p(node);
                // The increment is asked for only where the float has one; the floats of this
                // description declare none, so 0 is added.
                sink += int64_t(p->GetValue()) + int64_t(p->ToString().size()) + int64_t(p->GetMin()) +
                        int64_t(p->GetMax()) + (p->HasInc() ? int64_t(p->GetInc()) : 0) +
                        int64_t(p->GetUnit().size()) + p->GetDisplayPrecision() + p->GetIncMode();
                break;
            }
            case GenApi::intfIEnumeration: {
                GenApi::CEnumerationPtr p(node);
                GenApi::gcstring_vector symbolics;
                p->GetSymbolics(symbolics);
                // Three entries per enumeration, Zero, One and Two, so 200 enumerations make 600
                // rounds per pass. The names come from the same node, so each lookup finds its
                // entry.
                for (const auto& s : symbolics) {
                    GenApi::IEnumEntry* e = p->GetEntryByName(s);
                    GenApi::INode* en = e->GetNode();
                    sink += int64_t(en->GetDescription().size() + en->GetDisplayName().size() +
                                    en->GetToolTip().size()) +
                            en->GetVisibility() + en->GetAccessMode() + int64_t(e->GetSymbolic().size()) +
                            int64_t(e->GetNumericValue());
                }
                // Looks up the entry of the current value by its text. This needs the register to
                // hold 0, 1 or 2; the port's memory starts at 0 and this loop writes nothing.
                sink += int64_t(p->GetEntryByName(p->ToString())->GetNode()->GetDisplayName().size());
                break;
            }
            case GenApi::intfIBoolean:
                sink += GenApi::CBooleanPtr(node)->GetValue();
                break;
            case GenApi::intfIString:
                sink += int64_t(GenApi::CStringPtr(node)->GetValue().size());
                break;
            default:
                break;
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    // Counts features, not single reads: an integer with its limits and unit is one item, as one
    // value cell is in the other two benchmarks.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(features.size()));
}

// main looks the times up by these names. Options such as Arg or MinTime add a suffix to the
// reported name, and the lookups would have to carry it too.
BENCHMARK(RefreshPass_Model)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshPass_Browser)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshPass_PlainGenApi)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The browser has widgets; without a display they are drawn off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this constructor, which picks the display plugin.
    // It also takes Qt's own options out of argv before the benchmark library parses the rest.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    const double ours = reporter.time("RefreshPass_Model");
    const double browser = reporter.time("RefreshPass_Browser");
    const double plain = reporter.time("RefreshPass_PlainGenApi");
    // Both times must be positive, which also keeps the division from zero. As an example, 3000 us
    // for the model and 2000 us for plain GenApi print 1.50.
    if (ours > 0 && plain > 0)
        std::printf("RefreshPass: model/plain GenApi time ratio %.2f (goal at most 2)\n", ours / plain);
    if (browser > 0 && plain > 0)
        std::printf("RefreshPass: browser/plain GenApi time ratio %.2f (goal at most 2)\n", browser / plain);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
