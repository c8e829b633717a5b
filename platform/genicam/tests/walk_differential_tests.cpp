// Random descriptions and random operations on two maps of each: one whose changes stop their
// walks at nodes left with nothing to drop or fire, one whose walks never stop early. Every value,
// access mode, cache state, port access and callback must come out the same in both.
#include "fixture.h"

#include "NodeMapImpl.h"

#include <GenApi/EventAdapter.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace GenApi;

class Random {
public:
    explicit Random(uint32_t seed) : rng_(seed) {}
    size_t below(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng_) : 0; }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <class T> const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

private:
    std::mt19937 rng_;
};

enum class Kind { Reg, Int, IntFormula, FloatFormula, Converter, Masked, Enum, Category, Entry };

struct Described {
    std::string name;
    Kind kind;
};

// A description of registers sharing and overlapping addresses (some indexed by a selector),
// integers over them or holding their own value or choosing one by index, formulas and converters
// over earlier nodes; selectors selecting chains and trees of others; availability, locking,
// invalidators, caching modes and polling on random nodes. A node reads earlier nodes only.
std::string RandomDescription(Random& r, std::vector<Described>& nodes, size_t most = 32)
{
    const size_t count = 6 + r.below(most - 5);
    for (size_t i = 0; i < count; ++i) {
        Kind kind = static_cast<Kind>(r.below(8));
        if (i < 2)
            kind = Kind::Reg;
        nodes.push_back({"N" + std::to_string(i), kind});
    }
    auto earlier = [&](size_t i, bool integerOnly) {
        std::vector<size_t> out;
        for (size_t j = 0; j < i; ++j)
            if ((!integerOnly && nodes[j].kind != Kind::Category) || nodes[j].kind == Kind::Reg ||
                nodes[j].kind == Kind::Int || nodes[j].kind == Kind::IntFormula ||
                nodes[j].kind == Kind::Masked || nodes[j].kind == Kind::Enum)
                out.push_back(j);
        return out;
    };
    auto named = [&](size_t j) { return nodes[j].name; };
    // Selections: chains (each selecting the next integer) and trees (any other nodes).
    std::vector<std::vector<size_t>> selected(count);
    for (size_t i = 0; i < count; ++i) {
        if (nodes[i].kind != Kind::Int && nodes[i].kind != Kind::Enum)
            continue;
        if (r.chance(0.5))
            for (size_t j = i + 1; j < count; ++j)
                if (nodes[j].kind == Kind::Int || nodes[j].kind == Kind::Enum) {
                    selected[i].push_back(j);
                    break;
                }
        if (r.chance(0.4))
            for (size_t k = r.below(3) + 1; k > 0; --k) {
                const size_t j = r.below(count);
                if (j != i)
                    selected[i].push_back(j);
            }
    }
    const std::vector<std::string> caching{"WriteThrough", "WriteAround", "NoCache"};
    std::vector<Described> extra; // enumeration entries, named by the map
    std::ostringstream x;
    x << R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Walks" VendorName="Test" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
<Port Name="Port"/>
<Port Name="Events"><EventID>9001</EventID></Port>
<Port Name="Other"/>
)";
    for (size_t i = 0; i < count; ++i) {
        const std::vector<size_t> ints = earlier(i, true), any = earlier(i, false);
        std::string common;
        if (!ints.empty() && r.chance(0.15))
            common += "<pIsAvailable>" + named(r.pick(ints)) + "</pIsAvailable>";
        if (!ints.empty() && r.chance(0.15))
            common += "<pIsLocked>" + named(r.pick(ints)) + "</pIsLocked>";
        if (r.chance(0.1))
            common += "<pInvalidator>" + named(r.below(count)) + "</pInvalidator>";
        if (r.chance(0.3))
            common += "<Cachable>" + r.pick(caching) + "</Cachable>";
        for (size_t j : selected[i])
            common += "<pSelected>" + named(j) + "</pSelected>";
        const std::string name = named(i);
        switch (nodes[i].kind) {
        case Kind::Reg: {
            x << "<IntReg Name=\"" << name << "\">" << common << "<Address>" << 4 * r.below(16)
              << "</Address>";
            if (!ints.empty() && r.chance(0.3) && nodes[i].kind == Kind::Reg)
                x << "<pIndex Offset=\"4\">" << named(r.pick(ints)) << "</pIndex>";
            if (r.chance(0.1))
                x << "<PollingTime>" << 10 * (1 + r.below(5)) << "</PollingTime>";
            // Now and then a length read from an integer the walk writes: the register grows and
            // shrinks at the same address.
            if (!ints.empty() && r.chance(0.15))
                x << "<pLength>" << named(r.pick(ints)) << "</pLength>";
            else
                x << "<Length>" << (r.chance(0.2) ? 8 : 4) << "</Length>";
            x << "<AccessMode>RW</AccessMode>"
              << "<pPort>"
              << (r.chance(0.15)   ? "Events"
                  : r.chance(0.15) ? "Other"
                                   : "Port")
              << "</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
            break;
        }
        case Kind::Int: {
            x << "<Integer Name=\"" << name << "\">" << common;
            std::vector<size_t> targets;
            for (size_t j : ints)
                if (nodes[j].kind != Kind::IntFormula)
                    targets.push_back(j);
            const size_t how = r.below(3);
            if (how == 0 || targets.empty())
                x << "<Value>" << r.below(4) << "</Value>";
            else if (how == 1 && r.chance(0.1)) // now and then a cycle: any other integer
                x << "<pValue>" << named(r.pick(earlier(count, true))) << "</pValue>";
            else if (how == 1)
                x << "<pValue>" << named(r.pick(targets)) << "</pValue>";
            else {
                x << "<pIndex>" << named(r.pick(ints)) << "</pIndex>";
                for (int k = 0; k < 3; ++k)
                    x << "<pValueIndexed Index=\"" << k << "\">" << named(r.pick(targets))
                      << "</pValueIndexed>";
                x << "<ValueDefault>" << r.below(4) << "</ValueDefault>";
            }
            x << "<Min>0</Min><Max>7</Max></Integer>\n";
            break;
        }
        case Kind::IntFormula:
        case Kind::FloatFormula: {
            const bool isInt = nodes[i].kind == Kind::IntFormula;
            const std::vector<std::string> formulas{"A + B", "A * 3 - B", "(A = B) ? 1 : 2", "A % 3 + B * 2"};
            x << (isInt ? "<IntSwissKnife" : "<SwissKnife") << " Name=\"" << name << "\">" << common
              << "<pVariable Name=\"A\">" << named(r.pick(any)) << "</pVariable>"
              << "<pVariable Name=\"B\">" << named(r.pick(any)) << "</pVariable>"
              << "<Formula>" << r.pick(formulas) << "</Formula>"
              << (isInt ? "</IntSwissKnife>\n" : "</SwissKnife>\n");
            break;
        }
        case Kind::Converter: {
            std::vector<size_t> targets;
            for (size_t j : ints)
                if (nodes[j].kind == Kind::Reg || nodes[j].kind == Kind::Int)
                    targets.push_back(j);
            if (targets.empty()) {
                x << "<Integer Name=\"" << name << "\">" << common << "<Value>1</Value></Integer>\n";
                break;
            }
            x << "<Converter Name=\"" << name << "\">" << common << "<pVariable Name=\"B\">"
              << named(r.pick(any)) << "</pVariable><FormulaTo>FROM + B</FormulaTo>"
              << "<FormulaFrom>TO - B</FormulaFrom><pValue>" << named(r.pick(targets))
              << "</pValue></Converter>\n";
            break;
        }
        case Kind::Masked: { // bits of a word other registers read too; some as a struct's entry
            const size_t lsb = r.below(16), msb = lsb + r.below(16);
            const std::string address = "<Address>" + std::to_string(4 * r.below(16)) + "</Address>";
            const std::string port = std::string("<pPort>") + (r.chance(0.2) ? "Other" : "Port") + "</pPort>";
            const std::string bits =
                "<LSB>" + std::to_string(lsb) + "</LSB><MSB>" + std::to_string(msb) + "</MSB>";
            if (r.chance(0.5))
                x << "<StructReg>" << address << "<Length>4</Length><AccessMode>RW</AccessMode>" << port
                  << "<Endianess>LittleEndian</Endianess><StructEntry Name=\"" << name << "\">" << common
                  << bits << "</StructEntry></StructReg>\n";
            else
                x << "<MaskedIntReg Name=\"" << name << "\">" << common << address
                  << "<Length>4</Length><AccessMode>RW</AccessMode>" << port << bits
                  << "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></MaskedIntReg>\n";
            break;
        }
        case Kind::Enum: { // entries whose availability and locking read other nodes
            x << "<Enumeration Name=\"" << name << "\">" << common;
            for (int k = 0; k < 3; ++k) {
                x << "<EnumEntry Name=\"E" << k << "\"><Value>" << k << "</Value>";
                if (!ints.empty() && r.chance(0.4))
                    x << "<pIsAvailable>" << named(r.pick(ints)) << "</pIsAvailable>";
                if (!ints.empty() && r.chance(0.2))
                    x << "<pIsLocked>" << named(r.pick(ints)) << "</pIsLocked>";
                x << "</EnumEntry>";
                extra.push_back({"EnumEntry_" + name + "_E" + std::to_string(k), Kind::Entry});
            }
            std::vector<size_t> targets;
            for (size_t j : ints)
                if (nodes[j].kind == Kind::Reg || nodes[j].kind == Kind::Int || nodes[j].kind == Kind::Masked)
                    targets.push_back(j);
            if (targets.empty() || r.chance(0.3))
                x << "<Value>" << r.below(3) << "</Value>";
            else
                x << "<pValue>" << named(r.pick(targets)) << "</pValue>";
            x << "</Enumeration>\n";
            break;
        }
        case Kind::Category: {
            x << "<Category Name=\"" << name << "\">" << common;
            for (size_t k = r.below(4); k > 0 && !any.empty(); --k)
                x << "<pFeature>" << named(r.pick(any)) << "</pFeature>";
            x << "</Category>\n";
            break;
        }
        case Kind::Entry:
            break;
        }
    }
    x << "</RegisterDescription>\n";
    nodes.insert(nodes.end(), extra.begin(), extra.end());
    return x.str();
}

// One of the two maps under test, with its own device and the callbacks it heard.
struct Side {
    genicam_test::MemoryPort port{0x100}, other{0x100};
    CNodeMapRef map;
    std::map<std::string, int> heard;
    std::map<std::string, std::vector<CallbackHandleType>> handles;
    int holds = 0; // the test's own holds of the map's lock

    // Lets go of every hold of the test's: what changed meanwhile is told now.
    void Release()
    {
        for (; holds > 0 && map._IsValid(); --holds)
            map._Ptr->GetLock().Unlock();
        holds = 0;
    }

    Side(const std::string& xml, bool fullWalks)
    {
        map._LoadXMLFromString(xml.c_str());
        dynamic_cast<impl::NodeMapImpl&>(*map._Ptr).fullWalks_ = fullWalks;
        map._Connect(&port, "Port");
        map._Connect(&other, "Other");
    }
    INode* node(const std::string& name) { return map._GetNode(name.c_str()); }
};

// The outcome of an operation as text: what it returned, or which failure it raised.
template <class Operation> std::string Outcome(Operation op)
{
    try {
        return op();
    } catch (const GenICam::GenericException& e) {
        return std::string("failed: ") + e.GetDescription();
    }
}

// Everything observable of one map after an operation: each node's access mode, cache state and
// value (read with or without the cache), the callbacks heard and the port's traffic.
// `values` gets each node's access mode and value alone, which a fresh map on the same device
// bytes must show too.
std::string Observe(Side& s, const std::vector<Described>& nodes, bool ignoreCache, std::string* values = nullptr)
{
    std::ostringstream out, shown;
    for (const Described& d : nodes) {
        INode* n = s.node(d.name);
        const std::string mode = Outcome([&] { return std::to_string(n->GetAccessMode()); });
        out << d.name << " " << mode;
        shown << d.name << " " << mode;
        if (auto* v = dynamic_cast<IValue*>(n)) {
            const std::string valid = Outcome([&] { return std::to_string(v->IsValueCacheValid()); });
            const std::string value = Outcome([&] { return v->ToString(false, ignoreCache).str(); });
            out << " " << valid << " " << value;
            shown << " " << value;
        }
        out << "\n";
        shown << "\n";
    }
    if (values)
        *values = shown.str();
    for (const auto& [name, count] : s.heard)
        out << name << " heard " << count << "\n";
    out << "reads " << s.port.reads << " writes " << s.port.writes << " other " << s.other.reads << " "
        << s.other.writes << "\n";
    return out.str();
}

// Applies one random operation to a map; the same generator state gives the same operation.
std::string Operate(Side& s, const std::vector<Described>& nodes, Random& r)
{
    const std::string& name = r.pick(nodes).name;
    INode* n = s.node(name);
    switch (r.below(10)) {
    case 0:
    case 1:
    case 2: { // a user's write, as text so that every kind takes it
        const std::string value = std::to_string(r.below(5));
        return Outcome([&] {
            if (!dynamic_cast<IValue*>(n))
                return std::string("no value");
            dynamic_cast<IValue*>(n)->FromString(value.c_str());
            return std::string("written");
        });
    }
    case 3: {
        const bool ignoreCache = r.chance(0.5);
        const bool verify = r.chance(0.3);
        return Outcome([&] {
            auto* v = dynamic_cast<IValue*>(n);
            return v ? v->ToString(verify, ignoreCache).str() : std::string("no value");
        });
    }
    case 4: {
        n->InvalidateNode();
        if (!r.chance(0.5))
            return "invalidated";
        // Then a write to a register, which may overlap what the invalidated node read.
        std::vector<const Described*> registers;
        for (const Described& d : nodes)
            if (d.kind == Kind::Reg || d.kind == Kind::Masked)
                registers.push_back(&d);
        const Described& target = *registers[r.below(registers.size())];
        const std::string value = std::to_string(r.below(16));
        return "invalidated, " + Outcome([&] {
                   dynamic_cast<IValue*>(s.node(target.name))->FromString(value.c_str());
                   return std::string("written");
               });
    }
    case 5:
        if (r.chance(0.3)) {
            s.map._Ptr->InvalidateNodes();
            return "all invalidated";
        }
        s.map._Ptr->Poll(static_cast<int64_t>(10 * r.below(4)));
        return "polled";
    case 6:
    case 7: { // a client starts or stops listening
        auto& mine = s.handles[name];
        if (!mine.empty() && r.chance(0.4)) {
            const size_t k = r.below(mine.size());
            const bool gone = Deregister(mine[k]);
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(k));
            return gone ? "deregistered" : "not deregistered";
        }
        // A client holds the lock around several operations, or lets go of a hold: the changes
        // meanwhile are told once, at the last release, and still each to every callback.
        if (r.chance(0.2)) {
            if (s.holds > 0 && r.chance(0.6)) {
                --s.holds;
                s.map._Ptr->GetLock().Unlock();
                return "released";
            }
            ++s.holds;
            s.map._Ptr->GetLock().Lock();
            return "held";
        }
        std::map<std::string, int>* heard = &s.heard;
        if (r.chance(0.005)) { // a client that lets go of the map when it hears of a change
            const ECallbackType phase = r.chance(0.5) ? cbPostInsideLock : cbPostOutsideLock;
            CNodeMapRef* map = &s.map;
            mine.push_back(Register(
                n,
                [heard, name, map](INode*) {
                    ++(*heard)[name + " ending"];
                    map->_Destroy();
                },
                phase));
            return "registered an ending";
        }
        mine.push_back(Register(n, [heard, name](INode*) { ++(*heard)[name]; }));
        return "registered";
    }
    case 8: { // the device changes a register behind the map's back, or sends an event
        if (r.chance(0.3)) {
            std::vector<uint8_t> data(4 * (1 + r.below(20)), 0);
            for (size_t i = 0; i < data.size(); i += 4)
                data[i] = static_cast<uint8_t>(r.below(4));
            CEventAdapterGeneric(s.map._Ptr)
                .DeliverMessage(data.data(), static_cast<uint32_t>(data.size()), 0x9001);
            return "event";
        }
        const size_t address = 4 * r.below(16);
        (r.chance(0.3) ? s.other : s.port).put32(address, static_cast<uint32_t>(r.below(4) * 0x10001u));
        return "device changed";
    }
    default: // a read of the access mode alone, which may keep it
        return Outcome([&] { return std::to_string(n->GetAccessMode()); });
    }
}

// Runs random operations on both maps of each seed's description, comparing every outcome and,
// every so many steps, all that can be observed (which reads every node: seldom, so that chains
// are left unread between changes as a user's own reads leave them).
void CompareWalks(uint32_t firstSeed, uint32_t seeds, size_t mostNodes, int steps, int observeEvery)
{
    for (uint32_t seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        Random shape(seed);
        std::vector<Described> nodes;
        const std::string xml = RandomDescription(shape, nodes, mostNodes);
        Side quick(xml, false), full(xml, true);
        for (size_t i = 0; i < 0x100; ++i)
            quick.port.bytes[i] = full.port.bytes[i] = quick.other.bytes[i] = full.other.bytes[i] =
                static_cast<uint8_t>(i % 4 == 0 ? (i / 4) % 4 : 0);
        Random quickOps(seed * 7919u), fullOps(seed * 7919u);
        // Whether the device changed behind the maps' backs since they last dropped every cache:
        // until then their cached values may rightly differ from a fresh map's.
        bool deviceMoved = false;
        bool ended = false;
        for (int step = 0; step < steps && !ended; ++step) {
            const std::string a = Operate(quick, nodes, quickOps), b = Operate(full, nodes, fullOps);
            ASSERT_EQ(a, b) << "seed " << seed << " step " << step << "\n" << xml;
            if (a == "device changed" || a == "event")
                deviceMoved = true;
            else if (a == "all invalidated")
                deviceMoved = false;
            // A callback that let go of the map ends the walk, on both sides at the same step.
            ASSERT_EQ(quick.map._IsValid(), full.map._IsValid()) << "seed " << seed << " step " << step;
            ended = !quick.map._IsValid();
            // Observing reads too, which fills caches: it is part of the sequence on both sides.
            if (!ended && step % observeEvery == observeEvery - 1) {
                const bool ignoreCache = step % (2 * observeEvery) == 2 * observeEvery - 1;
                ASSERT_EQ(Observe(quick, nodes, ignoreCache), Observe(full, nodes, ignoreCache))
                    << "seed " << seed << " step " << step << "\n"
                    << xml;
                ended = !quick.map._IsValid(); // the reads may have ended it too
                ASSERT_EQ(quick.map._IsValid(), full.map._IsValid()) << "seed " << seed << " step " << step;
            }
        }
        if (ended)
            continue;
        quick.Release();
        full.Release();
        ASSERT_EQ(quick.map._IsValid(), full.map._IsValid()) << "seed " << seed << " released";
        if (!quick.map._IsValid())
            continue;
        std::string shown;
        ASSERT_EQ(Observe(quick, nodes, false, &shown), Observe(full, nodes, false)) << "seed " << seed << "\n"
                                                                                     << xml;
        // Both maps could keep the same stale state: what they show from their caches must be what
        // the device shows once every cache is dropped, unless the device changed behind them.
        if (!deviceMoved && quick.map._IsValid()) {
            quick.map._Ptr->InvalidateNodes();
            std::string afresh;
            Observe(quick, nodes, false, &afresh);
            ASSERT_EQ(shown, afresh) << "cached against afresh, seed " << seed << "\n" << xml;
        }
    }
}

TEST(WalkDifferential, EarlyStoppingWalksAgreeWithFullWalks)
{
    CompareWalks(1, 400 * genicam_test::WalkSeedFactor(), 32, 120, 5);
}

TEST(WalkDifferential, EarlyStoppingWalksAgreeOnLargerMapsReadSeldom)
{
    CompareWalks(100000, 60 * genicam_test::WalkSeedFactor(), 160, 600, 40);
}

// A selector's change walks down what its features read but stops at the port: the other
// registers on the port keep their caches (the device is not read again for them).
TEST(WalkDifferential, SelectorChangeLeavesRegistersItDoesNotReadCached)
{
    for (bool fullWalks : {false, true}) {
        Side s(genicam_test::kDescription, fullWalks);
        s.port.put32(0x00, 64);
        CIntegerPtr width = s.node("Width"), selector = s.node("Selector"), gain = s.node("Gain");
        ASSERT_EQ(width->GetValue(), 64);
        gain->GetValue();
        for (int64_t value : {1, 2, 0}) {
            const int before = s.port.reads;
            selector->SetValue(value);
            EXPECT_EQ(width->GetValue(), 64);
            EXPECT_EQ(s.port.reads, before) << "full walks " << fullWalks << ", selector " << value;
        }
    }
}

// Nodes a selector's change reaches only through links other than a reference: an enumeration's
// entries (and what their availability reads), a category's features. Once the selector's first
// change has passed through them, a callback registered or a cache filled down there must bring
// the next change back to them, through the enumeration or the category above.
TEST(WalkDifferential, SelectorChangeStillReachesWhatEntriesAndCategoriesRead)
{
    const char* head = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Walks" VendorName="Test" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
<Port Name="Port"/>
<IntReg Name="Watched"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
  <pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
)";
    struct Case {
        const char* what;
        const char* nodes; // a Selector selecting what reads Watched
    } cases[] = {
        {"enumeration entry's availability", R"(
<Integer Name="Selector"><pSelected>Choice</pSelected><Value>0</Value><Min>0</Min><Max>7</Max></Integer>
<Enumeration Name="Choice"><EnumEntry Name="Choice_A"><Value>0</Value><pIsAvailable>Watched</pIsAvailable></EnumEntry>
  <EnumEntry Name="Choice_B"><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>)"},
        {"category's feature", R"(
<Integer Name="Selector"><pSelected>Group</pSelected><Value>0</Value><Min>0</Min><Max>7</Max></Integer>
<Category Name="Group"><pFeature>Watched</pFeature></Category>)"},
    };
    for (const Case& c : cases) {
        const std::string xml = std::string(head) + c.nodes + "\n</RegisterDescription>\n";
        for (bool fullWalks : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (fullWalks ? ", full walks" : ", early stops"));
            Side s(xml, fullWalks);
            CIntegerPtr selector = s.node("Selector"), watched = s.node("Watched");
            selector->SetValue(1); // the first change leaves the chain with nothing to drop or fire
            int heard = 0;
            Register(s.node("Watched"), [&heard](INode*) { ++heard; });
            selector->SetValue(2);
            EXPECT_EQ(heard, 1);
            // A cache filled down there: the next change drops it, so the device is read again.
            s.port.put32(0x10, 5);
            EXPECT_EQ(watched->GetValue(), 5);
            s.port.put32(0x10, 6);
            selector->SetValue(3);
            EXPECT_EQ(watched->GetValue(), 6);
            EXPECT_EQ(heard, 2);
        }
    }
}

} // namespace
