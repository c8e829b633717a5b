// The held lock over every member of the run time's public interface: a seeded random walk runs
// each operation on a map whose lock it takes and lets go now and then, and the same operation on
// a twin map that nobody holds. The twin is the reference: every answer must agree, a callback of
// the held map is called exactly when its twin is while nobody holds the lock, and once at the last
// release for a hold in which its twin was called at all (never during the hold). A second test reads
// the public headers and fails for a member the walk neither runs nor names as left out, with why.
#include "fixture.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace GenApi;
using genicam_test::kDescription;
using genicam_test::MemoryPort;

namespace {

// Whether anyone holds the lock: asked from a thread of its own, since this thread's TryLock of its
// own recursive hold would succeed. Nothing else takes the lock while the caller waits here.
bool HeldByAnyone(CLock& lock)
{
    bool free = false;
    // The thread is joined in the same statement, so its write to `free` is finished before the
    // caller reads it and needs no atomic. A TryLock that succeeds is undone at once, on the
    // thread that took it, so the question leaves the lock as it found it.
    std::thread([&] {
        free = lock.TryLock();
        if (free)
            lock.Unlock();
    }).join();
    return !free;
}

// Held map and twin are both built from this, so they start from the same description and the same
// register contents; any later difference comes from the steps. `port` is declared before `map`
// and so is destroyed after it: the map never outlives the port it is connected to.
struct WalkedMap {
    MemoryPort port;
    CNodeMapRef map;
    WalkedMap()
    {
        // The registers are filled before the map is connected, so the first read of a node
        // already finds these values. The description has to be loaded before _Connect, which
        // looks for the node named "Port" in it.
        port.put32(0x00, 640);
        port.put32(0x04, 480);
        port.put32(0x08, 1);
        port.put32(0x24, 500);
        map._LoadXMLFromString(kDescription);
        map._Connect(&port, "Port");
    }
    INode* node(const char* name) const { return map._GetNode(name); }
};

// The walk's random choices.
struct Draw {
    // A reference, not a copy: each pick moves the test's one generator on, so a seed fixes the
    // whole walk. A copy would hand out the same numbers again.
    std::mt19937& random;
    // Gives 0 to n - 1, so Pick(3) is 0, 1 or 2. n must be at least 1, because the distribution
    // needs its lower bound to be no greater than its upper one.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    // The list must not be empty, since its size goes to Pick as n. The element is returned by
    // value, so a choice from a temporary list outlives that list.
    template <class T> T From(const std::vector<T>& choices)
    {
        return choices[static_cast<size_t>(Pick(static_cast<int>(choices.size())))];
    }
};

// The parameters of one step, drawn before it runs on either map.
struct Step {
    // The fields have no fixed meaning: an operation's `draw` sets those its `run` reads, and the
    // others keep these defaults. `name` is a bare pointer and must point at text that lives as
    // long as the step, as the string literals in the lists below do.
    int choice = 0;
    int64_t number = 0;
    double real = 0;
    bool flag = false, flag2 = false;
    const char* name = "";
};

// Runs `body`, and gives its answers and its failure (by type and text) as one text to compare.
std::string Outcome(const std::function<void(std::ostream&)>& body)
{
    // What the body wrote before it threw stays in the text, so two runs agree only if they also
    // fail at the same point. An exception of neither kind caught here passes through to the
    // caller.
    std::ostringstream out;
    try {
        body(out);
    } catch (const GenICam::GenericException& e) {
        // The walk searches for the mark " threw " to tell a failed run from an answered one. Both
        // handlers write it, so keep it in step with that search; "std" sets the second kind apart
        // from the first.
        out << " threw " << e.GetDescription();
    } catch (const std::exception& e) {
        out << " threw std " << e.what();
    }
    return out.str();
}

// Nodes used through CIntegerPtr; the walk asserts that each of them converts before it takes its
// first step. Some, such as WriteOnly, are here for their failures: a refusal has to read the same
// on both maps too.
const std::vector<const char*> kIntegers{
    "Width",          "Height",      "Selector", "Gain",      "TemperatureRaw", "WidthReg",
    "SelectorReg",    "Lock",        "ModeReg",  "Counter",   "Polled",         "Invalidated",
    "EventFrameLost", "PayloadSize", "Constant", "WriteOnly", "FlagLow",        "FlagSigned"};
const std::vector<const char*> kFloats{"Temperature", "Exposure"};
const std::vector<const char*> kStrings{"DeviceName", "Label"};
// Nodes used through INode alone, whatever their kind. Operations that need more than INode must
// check the conversion first, as "value as text" and the category part of "node attributes" do.
const std::vector<const char*> kAnyNode{
    "Width",          "Height",        "PixelMode", "EnumEntry_PixelMode_Mono16",
    "Selector",       "Gain",          "Label",     "Temperature",
    "Exposure",       "Start",         "Enable",    "DeviceName",
    "Blob",           "Counter",       "Polled",    "Invalidated",
    "EventFrameLost", "PayloadSize",   "Control",   "Port",
    "Unavailable",    "Unimplemented", "FlagBit",   "WidthReg"};

// One operation of the walk: the interface members it calls, and what it does to one map.
struct Operation {
    // `draw` runs once per step and `run` twice, once on each map with the same Step. So `run`
    // must take its choices from the Step alone; a random choice inside it would make the two maps
    // do different things.
    const char* name;
    // Spelled exactly as DeclaredMembers gives them, "Class::name" without spaces. The accounting
    // test compares names and does not look into `run`, so change this list and the body together.
    std::vector<const char*> members;
    std::function<void(Draw&, Step&)> draw;
    std::function<void(WalkedMap&, const Step&, std::ostream&)> run;
};

std::string Text(const gcstring& s)
{
    return std::string(s.c_str());
}

const std::vector<Operation>& SharedOperations()
{
    // Built on the first call and kept until the program ends, so references to the table and its
    // entries stay valid. The walk picks by position: an added entry is walked without further
    // change, but it alters what each seed does.
    static const std::vector<Operation> operations{
        {"integer write",
         {"IInteger::SetValue", "IInteger::operator="},
         [](Draw& d, Step& s) {
             s.name = d.From(kIntegers);
             // One draw in three gives 0 to 3, small enough for selectors and flags; the others
             // give 16 to 812 in steps of 4 (16 + 4 * 199 = 812). A value that a node refuses is
             // useful as well, because both maps must refuse it with the same text.
             s.number = d.Pick(3) == 0 ? d.Pick(4) : 16 + 4 * d.Pick(200);
             s.flag = d.Pick(2);
             s.flag2 = d.Pick(2);
         },
         [](WalkedMap& m, const Step& s, std::ostream&) {
             CIntegerPtr p(m.node(s.name));
             if (s.flag)
                 p->SetValue(s.number, s.flag2);
             else
                 *p = s.number;
         }},
        {"integer read",
         {"IInteger::GetValue", "IInteger::operator()", "IInteger::operator*", "IInteger::GetMin",
          "IInteger::GetMax", "IInteger::GetIncMode", "IInteger::GetInc", "IInteger::GetListOfValidValues",
          "IInteger::GetRepresentation", "IInteger::GetUnit"},
         [](Draw& d, Step& s) {
             s.name = d.From(kIntegers);
             s.flag = d.Pick(2);
             s.flag2 = d.Pick(2);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CIntegerPtr p(m.node(s.name));
             // Three ways to read one value. In `**p` the first star opens the smart pointer and
             // the second is IInteger's own operator; `(*p)()` is its call operator. If the first
             // read throws, the rest of the line and the limits below are not asked for in this
             // step.
             out << p->GetValue(s.flag, s.flag2) << ' ' << (*p)() << ' ' << **p;
             out << ' ' << p->GetMin() << ' ' << p->GetMax() << ' ' << p->GetIncMode() << ' ' << p->GetInc();
             out << ' ' << p->GetListOfValidValues().size() << ' ' << p->GetRepresentation() << ' '
                 << Text(p->GetUnit());
         }},
        {"float write",
         {"IFloat::SetValue", "IFloat::operator="},
         [](Draw& d, Step& s) {
             s.name = d.From(kFloats);
             // Gives -20 to 79.75 in quarters (399 / 4.0 - 20 = 79.75). Quarters are exact in
             // binary, so the drawn number itself brings no rounding into the compared text.
             s.real = d.Pick(400) / 4.0 - 20;
             s.flag = d.Pick(2);
         },
         [](WalkedMap& m, const Step& s, std::ostream&) {
             CFloatPtr p(m.node(s.name));
             if (s.flag)
                 p->SetValue(s.real);
             else
                 *p = s.real;
         }},
        {"float read",
         {"IFloat::GetValue", "IFloat::operator()", "IFloat::operator*", "IFloat::GetMin", "IFloat::GetMax",
          "IFloat::HasInc", "IFloat::GetIncMode", "IFloat::GetInc", "IFloat::GetListOfValidValues",
          "IFloat::GetRepresentation", "IFloat::GetUnit", "IFloat::GetDisplayNotation",
          "IFloat::GetDisplayPrecision"},
         [](Draw& d, Step& s) {
             s.name = d.From(kFloats);
             s.flag = d.Pick(2);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CFloatPtr p(m.node(s.name));
             out << p->GetValue(false, s.flag) << ' ' << (*p)() << ' ' << **p << ' ' << p->GetMin() << ' '
                 << p->GetMax() << ' ' << p->HasInc() << ' ' << p->GetIncMode();
             // The increment is asked for only where the node says it has one, so a float without
             // one still goes on to the answers after it.
             if (p->HasInc())
                 out << ' ' << p->GetInc();
             out << ' ' << p->GetListOfValidValues().size() << ' ' << p->GetRepresentation() << ' '
                 << Text(p->GetUnit()) << ' ' << p->GetDisplayNotation() << ' ' << p->GetDisplayPrecision();
         }},
        {"boolean",
         {"IBoolean::SetValue", "IBoolean::operator=", "IBoolean::GetValue", "IBoolean::operator()"},
         [](Draw& d, Step& s) {
             // Three choices for two ways of writing: on 2 the step only reads. The string,
             // enumeration and command steps use their third choice in the same way, so reads also
             // happen without a write just before them.
             s.choice = d.Pick(3);
             s.flag = d.Pick(2);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CBooleanPtr p(m.node("Enable"));
             if (s.choice == 0)
                 p->SetValue(s.flag);
             else if (s.choice == 1)
                 *p = s.flag;
             out << p->GetValue() << (*p)();
         }},
        {"command",
         {"ICommand::Execute", "ICommand::operator()", "ICommand::IsDone"},
         [](Draw& d, Step& s) { s.choice = d.Pick(3); },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CCommandPtr p(m.node("Start"));
             if (s.choice == 0)
                 p->Execute();
             else if (s.choice == 1)
                 (*p)();
             out << p->IsDone();
         }},
        {"string",
         {"IString::SetValue", "IString::operator=", "IString::GetValue", "IString::operator()",
          "IString::operator*", "IString::GetMaxLength"},
         [](Draw& d, Step& s) {
             s.name = d.From(kStrings);
             s.choice = d.Pick(3);
             s.number = d.Pick(1000);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CStringPtr p(m.node(s.name));
             const gcstring value(("cam" + std::to_string(s.number)).c_str());
             if (s.choice == 0)
                 p->SetValue(value);
             else if (s.choice == 1)
                 *p = value;
             out << Text(p->GetValue()) << Text((*p)()) << Text(**p) << p->GetMaxLength();
         }},
        {"register",
         {"IRegister::Set", "IRegister::Get", "IRegister::GetLength", "IRegister::GetAddress"},
         [](Draw& d, Step& s) {
             s.flag = d.Pick(2);
             s.number = d.Pick(256);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CRegisterPtr p(m.node("Blob"));
             // `number` is drawn from 0 to 255, so it fits the first byte without loss. That byte
             // alone varies and is the one printed after reading back; the array holds exactly the
             // 8 bytes that Set and Get are told of.
             uint8_t bytes[8] = {static_cast<uint8_t>(s.number), 1, 2, 3, 4, 5, 6, 7};
             if (s.flag)
                 p->Set(bytes, 8);
             p->Get(bytes, 8);
             out << int(bytes[0]) << ' ' << p->GetLength() << ' ' << p->GetAddress();
         }},
        {"enumeration",
         {"IEnumeration::GetSymbolics", "IEnumeration::GetEntries",
          "IEnumeration::operator=", "IEnumeration::SetIntValue", "IEnumeration::GetIntValue",
          "IEnumeration::operator*", "IEnumeration::GetEntryByName", "IEnumeration::GetEntry",
          "IEnumeration::GetCurrentEntry", "IEnumEntry::GetValue", "IEnumEntry::GetSymbolic",
          "IEnumEntry::GetNumericValue", "IEnumEntry::IsSelfClearing"},
         [](Draw& d, Step& s) {
             s.choice = d.Pick(3);
             s.number = 1 + d.Pick(4);
             // The list is a temporary, but `name` receives a copy of one of its pointers, and
             // that points at a literal, so it is still good when both maps run the step. The
             // names are not checked beforehand; the run has to cope with one that has no entry.
             s.name = d.From(std::vector<const char*>{"Mono8", "Mono16", "RGB8", "Hidden", "None"});
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CEnumerationPtr p(m.node("PixelMode"));
             if (s.choice == 0)
                 *p = s.name;
             else if (s.choice == 1)
                 p->SetIntValue(s.number);
             gcstring_vector symbolics;
             p->GetSymbolics(symbolics);
             NodeList_t entries;
             p->GetEntries(entries);
             // The reads come after the write, so they show its effect. A write that throws ends
             // the step before them, and then the failure text alone is compared.
             out << symbolics.size() << ' ' << entries.size() << ' ' << p->GetIntValue() << ' ' << Text(**p);
             if (IEnumEntry* e = p->GetEntryByName(s.name))
                 out << ' ' << e->GetValue() << Text(e->GetSymbolic()) << e->GetNumericValue()
                     << e->IsSelfClearing();
             // Entries are written as found or not found. Their addresses differ between the two
             // maps and could not be compared.
             out << ' ' << (p->GetEntry(s.number) != nullptr) << (p->GetCurrentEntry() != nullptr);
         }},
        {"value as text",
         {"IValue::GetNode", "IValue::ToString", "IValue::FromString", "IValue::IsValueCacheValid"},
         [](Draw& d, Step& s) {
             s.name = d.From(kAnyNode);
             s.choice = d.Pick(3);
             s.flag = d.Pick(2);
             s.flag2 = d.Pick(2);
             s.number = d.Pick(3) == 0 ? d.Pick(3) : 16 + 4 * d.Pick(100);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CValuePtr p(m.node(s.name));
             // A node drawn from kAnyNode need not hold a value. Returning here leaves an empty
             // text for both maps, which counts as agreement and as an answered run.
             if (!p.IsValid())
                 return;
             // The cache state is written both before and after the conversion, so a hold that
             // changed what the map keeps cached would show up even where the value itself agrees.
             out << (p->GetNode() == m.node(s.name)) << p->IsValueCacheValid();
             if (s.choice == 0)
                 p->FromString(std::to_string(s.number).c_str(), s.flag);
             else
                 out << ' ' << Text(p->ToString(s.flag, s.flag2));
             out << p->IsValueCacheValid();
         }},
        {"node attributes",
         {"IBase::GetAccessMode",
          "INode::GetName",
          "INode::GetNameSpace",
          "INode::GetVisibility",
          "INode::IsCachable",
          "INode::GetCachingMode",
          "INode::GetPollingTime",
          "INode::GetToolTip",
          "INode::GetDescription",
          "INode::GetDisplayName",
          "INode::GetDeviceName",
          "INode::GetChildren",
          "INode::GetParents",
          "INode::GetNodeMap",
          "INode::GetEventID",
          "INode::IsStreamable",
          "INode::IsFeature",
          "INode::IsDeprecated",
          "INode::GetPrincipalInterfaceType",
          "INode::IsSelector",
          "INode::GetSelectedFeatures",
          "INode::GetSelectingFeatures",
          "IsReadable",
          "IsWritable",
          "IsImplemented",
          "IsAvailable",
          "ICategory::GetFeatures"},
         [](Draw& d, Step& s) { s.name = d.From(kAnyNode); },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             INode* n = m.node(s.name);
             NodeList_t children, parents;
             n->GetChildren(children);
             n->GetParents(parents);
             FeatureList_t selected, selecting;
             n->GetSelectedFeatures(selected);
             n->GetSelectingFeatures(selecting);
             // The node map goes in as a yes or no and the lists as their sizes, because pointers
             // differ between the twins. The access and visibility answers also reflect what
             // earlier "imposed access and visibility" steps did to this node, and those steps ran
             // on both maps.
             out << n->GetAccessMode() << Text(n->GetName(true)) << n->GetNameSpace() << n->GetVisibility()
                 << n->IsCachable() << n->GetCachingMode() << n->GetPollingTime() << Text(n->GetToolTip())
                 << Text(n->GetDescription()) << Text(n->GetDisplayName()) << Text(n->GetDeviceName())
                 << children.size() << parents.size() << (n->GetNodeMap() == m.map._Ptr)
                 << Text(n->GetEventID()) << n->IsStreamable() << n->IsFeature() << n->IsDeprecated()
                 << n->GetPrincipalInterfaceType() << n->IsSelector() << selected.size() << selecting.size()
                 << IsReadable(n) << IsWritable(n) << IsImplemented(n) << IsAvailable(n);
             if (CCategoryPtr c(n); c.IsValid()) {
                 FeatureList_t features;
                 c->GetFeatures(features);
                 out << features.size();
             }
         }},
        {"InvalidateNode",
         {"INode::InvalidateNode"},
         [](Draw& d, Step& s) { s.name = d.From(kAnyNode); },
         [](WalkedMap& m, const Step& s, std::ostream&) { m.node(s.name)->InvalidateNode(); }},
        {"imposed access and visibility",
         {"INode::ImposeAccessMode", "INode::ImposeVisibility"},
         [](Draw& d, Step& s) {
             s.name = d.From(kAnyNode);
             // For access, 0 imposes RO and 1 to 3 impose RW, so three in four of those steps
             // leave the node unrestricted by them and later writes are not mostly refused. For
             // visibility the four numbers are cast to the enumeration as they are.
             s.choice = d.Pick(4);
             s.flag = d.Pick(2);
         },
         [](WalkedMap& m, const Step& s, std::ostream&) {
             INode* n = m.node(s.name);
             if (s.flag)
                 n->ImposeVisibility(static_cast<EVisibility>(s.choice));
             else
                 n->ImposeAccessMode(s.choice == 0 ? RO : RW);
         }},
        {"the device changes underneath",
         {"IPort::Read", "IPort::Write"},
         [](Draw& d, Step& s) {
             s.choice = d.Pick(4);
             s.number = d.Pick(1 << 12);
             s.flag = d.Pick(2);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             const int64_t addresses[] = {0x00, 0x0C, 0x40, 0x50};
             const uint32_t v = static_cast<uint32_t>(s.number);
             // The write goes either straight to the memory behind the map or through the map's
             // own Port node. Both maps take the same way with the same value, so their devices go
             // on showing the same contents.
             IPort& port = s.flag ? static_cast<IPort&>(m.port) : *CPortPtr(m.node("Port"));
             port.Write(&v, addresses[s.choice], 4);
             uint32_t back = 0;
             port.Read(&back, addresses[s.choice], 4);
             out << back;
         }},
        {"map-wide",
         {"INodeMap::GetNodes", "INodeMap::GetNode", "INodeMap::InvalidateNodes", "INodeMap::Connect",
          "INodeMap::GetDeviceName", "INodeMap::Poll", "INodeMap::GetNumNodes", "CNodeMapRef::_GetNode",
          "CNodeMapRef::_GetNodes", "CNodeMapRef::_InvalidateNodes", "CNodeMapRef::_Poll",
          "CNodeMapRef::_GetDeviceName", "CNodeMapRef::_IsValid", "CNodeMapRef::_Connect"},
         [](Draw& d, Step& s) {
             s.choice = d.Pick(7);
             // 0, 50, 100 or 150, handed to Poll as the elapsed time. The choices that do not poll
             // ignore it.
             s.number = 50 * d.Pick(4);
         },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             INodeMap* map = m.map._Ptr;
             NodeList_t nodes;
             switch (s.choice) {
             case 0:
                 // Both calls fill the same list. Whether the second replaces or extends the first
                 // does not matter here, since the twins must reach the same size either way.
                 map->GetNodes(nodes);
                 m.map._GetNodes(nodes);
                 out << nodes.size() << map->GetNumNodes()
                     << (map->GetNode("Width") == m.map._GetNode("Width"));
                 break;
             case 1:
                 map->InvalidateNodes();
                 break;
             case 2:
                 m.map._InvalidateNodes();
                 break;
             case 3:
                 map->Poll(s.number);
                 break;
             case 4:
                 m.map._Poll(s.number);
                 break;
             case 5:
                 // Each call connects the port the map already has, so the device contents carry
                 // on. The answers are written as well, so a refused connection would show as a
                 // difference between the maps.
                 out << map->Connect(&m.port, "Port") << map->Connect(&m.port)
                     << m.map._Connect(&m.port, "Port") << m.map._Connect(&m.port);
                 break;
             default:
                 out << Text(map->GetDeviceName()) << Text(m.map._GetDeviceName()) << m.map._IsValid();
                 break;
             }
         }},
        {"event delivery",
         {"CEventAdapterGeneric::DeliverMessage", "CEventAdapter::AttachNodeMap",
          "CEventAdapter::DetachNodeMap"},
         [](Draw& d, Step& s) {
             s.choice = d.Pick(3);
             s.number = d.Pick(1000);
         },
         [](WalkedMap& m, const Step& s, std::ostream&) {
             const uint32_t lost = static_cast<uint32_t>(s.number);
             // A view of `lost`, which stays alive for the whole step; the 4 passed below is its
             // size. The two attached calls give the same event ID, once as a number and once as
             // hexadecimal text without a prefix.
             const auto* data = reinterpret_cast<const uint8_t*>(&lost);
             CEventAdapterGeneric adapter;
             adapter.AttachNodeMap(m.map._Ptr);
             if (s.choice == 0)
                 adapter.DeliverMessage(data, 4, 0x8003);
             else if (s.choice == 1)
                 adapter.DeliverMessage(data, 4, "8003");
             // On choice 2 nothing was delivered while the map was attached. The delivery after
             // this line must then leave both maps, and the callbacks on them, untouched.
             adapter.DetachNodeMap();
             adapter.DeliverMessage(data, 4, 0x8003); // reaches no map
         }},
        {"feature bag",
         {"CFeatureBag::StoreToBag", "CFeatureBag::LoadFromBag", "CFeatureBag::SetInfo",
          "CFeatureBag::GetInfo", "CFeatureBag::GetEntries", "CFeatureBag::GetLosses", "CFeatureBag::Clear",
          "operator<<", "operator>>", "CFeatureBag::operator<<", "CFeatureBag::operator>>"},
         [](Draw& d, Step& s) { s.flag = d.Pick(2); },
         [](WalkedMap& m, const Step& s, std::ostream& out) {
             CFeatureBag bag;
             bag.SetInfo("walk");
             // One round trip: the map's features go into a bag, the bag into text, the text into
             // a second bag, and that one back into the same map. The last part can write many
             // nodes in a single step, so one step can bring a callback several calls.
             out << bag.StoreToBag(m.map._Ptr) << ' ' << bag.GetEntries().size() << ' '
                 << bag.GetLosses().size();
             std::stringstream text;
             text << bag;
             CFeatureBag read;
             text >> read;
             out << ' ' << Text(read.GetInfo());
             gcstring_vector errors;
             // Failures of single features are collected in `errors` and only counted. `flag` is
             // drawn once, so both maps load in the same way.
             out << ' ' << read.LoadFromBag(m.map._Ptr, s.flag, &errors) << ' ' << errors.size();
             read.Clear();
         }},
    };
    return operations;
}

// Members the walk does not run, each with why.
const std::map<std::string, std::string>& LeftOut()
{
    // The keys are spelled as DeclaredMembers spells them and are checked against it. The reasons
    // are read by no code: they are there for whoever has to decide whether a member still belongs
    // here.
    static const std::map<std::string, std::string> members{
        {"CNodeMapRef::_LoadXMLFromString", "builds the map, before any callback can be registered on it"},
        {"CNodeMapRef::_LoadXMLFromFile", "builds the map, before any callback can be registered on it"},
        {"CNodeMapRef::_LoadXMLFromZIPData", "builds the map, before any callback can be registered on it"},
        {"CNodeMapRef::_LoadXMLFromZIPFile", "builds the map, before any callback can be registered on it"},
        {"CNodeMapRef::_LoadXMLFromFactory", "builds the map, before any callback can be registered on it"},
        {"CNodeMapFactory::CreateNodeMap", "builds a map, before any callback can be registered on it"},
        {"CNodeMapFactory::TakeNodeMap", "hands a built map over; changes no node"},
        {"GetDescriptionText", "reads a description, not a map"},
        {"CNodeMapRef::operator=", "a second handle of the same map; changes no node"},
        {"CNodeMapRef::_Destroy", "ends the map: AMapEndedByItsCallbackCallsNoOtherCallback"},
        {"CNodeCallback::operator()", "the map's call of a callback: counted after every step"},
        {"CNodeCallback::Destroy", "the map's end of a deregistered callback"},
        {"CNodeCallback::GetNode", "a callback's own field"},
        {"CNodeCallback::GetCallbackType", "a callback's own field"},
        {"FunctionNodeCallback::operator()", "the map's call of a callback: counted after every step"},
        {"FunctionNodeCallback::Destroy", "the map's end of a deregistered callback"},
        {"MemberNodeCallback::operator()", "the map's call of a callback: callback_tests"},
        {"MemberNodeCallback::Destroy", "the map's end of a deregistered callback"},
        {"AccessModeToString", "the text of a mode; no map"},
        {"VisibilityToString", "the text of a visibility; no map"},
    };
    return members;
}

// Members run by the walk's own steps rather than by a shared operation.
const std::vector<const char*> kWalkMembers{"CLock::Lock",
                                            "CLock::Unlock",
                                            "CLock::TryLock",
                                            "INodeMap::GetLock",
                                            "INode::RegisterCallback",
                                            "INode::DeregisterCallback",
                                            "Register",
                                            "Deregister"};

// Every public member function the public headers declare, as "Class::name" ("name" at namespace
// level); constructors, destructors and deleted members left out. A small scanner of our own
// headers' form: one declaration starts on one line, bodies and initialiser lines are skipped. The
// smart pointers' header is not read: its members only forward to the interfaces read here.
std::set<std::string> DeclaredMembers(const std::string& folder = VH_GENAPI_INCLUDE_DIR)
{
    std::set<std::string> members;
    // Matches a line that opens a class or struct, with or without a template head or export
    // macro, and captures its name. A semicolon anywhere after the name rules the line out, so a
    // forward declaration such as `class INode;` opens nothing.
    const std::regex opensClass(
        R"(^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:GENAPI_API\s+)?(\w+)[^;]*$)");
    // A name directly before a parenthesis. The operator forms come first, so that `operator()(`
    // yields "operator()" and `operator bool(` yields "operator bool" rather than just the last
    // word.
    const std::regex declares(R"((operator\s*(?:\(\)|<<|>>|[^\s(]+)|~?[A-Za-z_]\w*)\s*\()");
    const std::regex access(R"(^\s*(public|protected|private)\s*:)");
    for (const char* header :
         {"Interfaces.h", "Callback.h", "NodeMapRef.h", "EventAdapter.h", "Persistence.h", "Types.h"}) {
        std::ifstream in(folder + "/" + header);
        // A header that cannot be opened is reported and then gives no lines, so the remaining
        // ones are still read.
        EXPECT_TRUE(in.good()) << header;
        // Scopes opened by '{': the class name, "" for a namespace, or "-" for anything else; and
        // whether the scope's declarations are public now.
        std::vector<std::string> scopes;
        // Runs in parallel with `scopes`: the two are pushed and popped together, and the last
        // element of each describes the innermost scope.
        std::vector<bool> open;
        // A class name seen whose brace has not come yet. It is kept from line to line, because
        // the brace may follow a list of bases or stand on a line of its own.
        std::string pendingClass;
        bool pendingIsStruct = false;
        std::string line;
        while (std::getline(in, line)) {
            // Comments go first, so that braces and names inside them are neither counted as
            // scopes nor taken for members.
            if (const size_t comment = line.find("//"); comment != std::string::npos)
                line.erase(comment);
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#')
                continue;
            std::smatch m;
            if (std::regex_search(line, m, access) && !open.empty()) {
                // Read before `line` is replaced below: the match only points into the old text.
                // Of `public: void AfterALabel();` the suffix ` void AfterALabel();` is left and
                // scanned like any other line.
                open.back() = m[1] == "public";
                line = m.suffix(); // a declaration may follow the label on its line
            }
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos)
                continue;
            // Worked out before this line's braces are counted. A member with an inline body is
            // therefore still seen at class level, while the lines inside a longer body fall in a
            // "-" scope and are passed over.
            const bool atDeclarations = scopes.empty() || (scopes.back() != "-" && open.back());
            if (std::regex_search(line, m, opensClass)) {
                pendingClass = m[1];
                // Kept for the moment the brace opens: a struct starts out public and a class
                // private, until an access label says otherwise.
                pendingIsStruct = line.find("struct") != std::string::npos;
            } else if (atDeclarations && line[start] != ':' && line[start] != ',' &&
                       line.find("= delete") == std::string::npos) {
                // The first name called on the line that is no keyword or built-in type: a return
                // type may hold parentheses of its own (std::function<void(INode*)>, decltype(auto)).
                static const std::set<std::string> notNames{
                    "void",   "bool",    "char",    "int",      "short",  "long",         "unsigned",
                    "signed", "float",   "double",  "auto",     "if",     "return",       "decltype",
                    "sizeof", "alignof", "alignas", "noexcept", "typeid", "__attribute__"};
                // For `virtual std::function<void(INode*)> ReturnsACallable() const = 0;` the
                // first match is "void", which is skipped, and the second is the member. The loop
                // stops at the first real name, so parentheses further along the line add nothing.
                for (std::sregex_iterator it(line.begin(), line.end(), declares), end; it != end; ++it) {
                    std::string name = (*it)[1];
                    // Takes the space out of names like "operator bool", which becomes
                    // "operatorbool". Names in the tables have to be written in that form.
                    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                    if (notNames.count(name))
                        continue;
                    const std::string owner = scopes.empty() ? "" : scopes.back();
                    // A name equal to its class is a constructor and one starting with a tilde a
                    // destructor. At namespace level the owner is empty, so free functions are
                    // recorded under their bare names.
                    if (name != owner && name[0] != '~')
                        members.insert(owner.empty() ? name : owner + "::" + name);
                    break;
                }
            }
            for (const char c : line) {
                if (c == '{') {
                    const bool isNamespace = line.find("namespace") != std::string::npos;
                    // A namespace pushes "", a brace that follows a class line pushes the class's
                    // name, and other braces push "-". Clearing the pending name afterwards keeps
                    // the next brace, such as that of a member's body, from being taken for the
                    // same class.
                    scopes.push_back(isNamespace ? "" : !pendingClass.empty() ? pendingClass : "-");
                    open.push_back(isNamespace || pendingClass.empty() || pendingIsStruct);
                    pendingClass.clear();
                } else if (c == '}' && !scopes.empty()) {
                    // A body opened and closed on one line is pushed and popped within this loop,
                    // so the next line is back in the class. The check for an empty stack keeps a
                    // surplus closing brace from popping nothing.
                    scopes.pop_back();
                    open.pop_back();
                }
            }
        }
    }
    return members;
}

} // namespace

// Every member of the public interface is run by the walk below or named as left out, with why; a
// member added to the headers fails here until it is one or the other.
TEST(HeldLockWalk, EveryPublicMemberIsWalkedOrNamedAsLeftOut)
{
    std::set<std::string> accounted(kWalkMembers.begin(), kWalkMembers.end());
    for (const Operation& op : SharedOperations())
        accounted.insert(op.members.begin(), op.members.end());
    for (const auto& member : LeftOut())
        accounted.insert(member.first);
    const std::set<std::string> declared = DeclaredMembers();
    // If the scanner found nothing, the first loop below would pass without having looked at a
    // single member; this floor makes that visible.
    EXPECT_GT(declared.size(), 100u) << "the scanner found the headers' members";
    // The two loops check opposite directions. This one catches a member that was added to a
    // header and is missing from the tables; the next catches a table entry whose member was
    // renamed, removed or misspelled.
    for (const std::string& member : declared)
        EXPECT_TRUE(accounted.count(member)) << member << " is neither walked nor named as left out";
    for (const std::string& member : accounted)
        EXPECT_TRUE(declared.count(member)) << member << " is named but no header declares it";
}

// The scanner finds a member however a legal declaration spells it: split over lines, under a
// template, after an access label on its line, behind a return type with parentheses of its own.
TEST(HeldLockWalk, TheHeaderScannerFindsEveryFormOfDeclaration)
{
    const vhtest::ScopedTempDir scratch("walk_scanner_headers"); // one of its own for each run
    // An assertion rather than an expectation: with an empty folder name the files below would be
    // written to the root, as "/Callback.h" and so on.
    ASSERT_FALSE(scratch.path().empty());
    const std::string folder = scratch.str();
    // DeclaredMembers reads a fixed list of headers and reports each one it cannot open, so the
    // others have to exist, if only empty. Each stream is a temporary and closes its file at the
    // end of its statement, before the scanner reads it.
    for (const char* header : {"Callback.h", "NodeMapRef.h", "EventAdapter.h", "Persistence.h", "Types.h"})
        std::ofstream(folder + "/" + header) << "";
    std::ofstream(folder + "/Interfaces.h") << R"(namespace GenApi {
class GENAPI_API IForms : public IBase,
                          public IValue {
public:
    virtual std::function<void(INode*)> ReturnsACallable() const = 0;
    decltype(auto) Deduced();
    virtual gcstring
    NameOnTheNextLine(bool verify = false,
                      bool ignoreCache = false) const = 0;
    template <class T,
              class U>
    void Templated(T, U);
    template <class T> T TemplatedInline(T t) { return t; }
    static CLock&
        ReferenceOnTheFirstLine();
    operator bool() const;
private:
    void Hidden();
public: void AfterALabel();
};
template <class T>
struct Tpl
{
    void InATemplate();
};
}
)";
    // The sets are compared whole, so a name too many fails as well as one too few. IForms::Hidden
    // is absent because it follows `private:`, and AfterALabel shows that the label on its own
    // line opens the class again.
    const std::set<std::string> expected{
        "IForms::ReturnsACallable", "IForms::Deduced",         "IForms::NameOnTheNextLine",
        "IForms::Templated",        "IForms::TemplatedInline", "IForms::ReferenceOnTheFirstLine",
        "IForms::operatorbool",     "IForms::AfterALabel",     "Tpl::InATemplate"};
    EXPECT_EQ(DeclaredMembers(folder), expected);
}

// A step acts on the held map and, where it touches nodes or callbacks, on the twin too. After it
// the answers, the twin's paired counters and each watcher are checked at once, so a failure names
// the step that caused it. The model keeps running totals, so the watchers must be brought up to
// date after each step, also after one that changed nothing.
TEST(HeldLockWalk, EveryOperationOnAHeldMapAgreesWithTheSameOnAMapNobodyHolds)
{
    const std::vector<Operation>& operations = SharedOperations();
    const int seeds = 40 * static_cast<int>(genicam_test::WalkSeedFactor());
    // Both sets, and the two counts below, gather over all seeds and are judged after the last
    // one; a single seed need not reach each operation.
    std::set<std::string> walked, answered;
    int toldAtOnce = 0, toldAtRelease = 0;
    for (unsigned seed = 1; seed <= static_cast<unsigned>(seeds); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        WalkedMap held, reference;
        // One callback registered twice, on the same node of each map and with the same type. The
        // two handles are set together and cleared together, so a null `onHeld` means that it is
        // deregistered on both.
        struct Watcher {
            std::string node;
            ECallbackType type;
            CallbackHandleType onHeld = nullptr, onReference = nullptr;
            int heldCalls = 0, referenceCalls = 0;
            int heldCallsInWrongPhase = 0; // inside-lock calls without the lock, outside-lock ones with it
            int expected = 0;              // calls of the held map's callback, by the model
            int referenceSeen = 0;         // reference calls the model has accounted for
            bool calledInHold = false;     // the reference was called since the hold began
        };
        // The callbacks keep plain pointers to their watchers, so each watcher needs an address
        // that stays put when the vector grows. Deregistered ones remain in the list: they must
        // still be shown to stay silent, and the list is never empty for the random pick.
        std::vector<std::unique_ptr<Watcher>> watchers;
        const auto watch = [&](const std::string& node, ECallbackType type) {
            auto w = std::make_unique<Watcher>();
            w->node = node;
            w->type = type;
            Watcher* self = w.get();
            // A reference to the map's own lock. Captured by reference in the callback, it still
            // means that lock after this lambda has returned.
            CLock& lock = held.map._Ptr->GetLock();
            // The count comes first, and calls 1, 9, 17 and so on then ask for the lock's state.
            // An inside-lock callback expects it held and an outside-lock one expects it free; a
            // mismatch is only counted here and asserted in the step loop, because an assertion in
            // a callback would leave the callback and not the test.
            w->onHeld = Register(
                held.node(node.c_str()),
                [self, &lock](INode*) {
                    // Asked of every eighth call (a thread each): the phase is the dispatch's
                    // own, the same for every call of a kind.
                    if (++self->heldCalls % 8 == 1 && HeldByAnyone(lock) != (self->type == cbPostInsideLock))
                        ++self->heldCallsInWrongPhase;
                },
                type);
            w->onReference = Register(
                reference.node(node.c_str()), [self](INode*) { ++self->referenceCalls; }, type);
            watchers.push_back(std::move(w));
        };
        // Checked before the walk, because an operation on a misspelled name could fail alike on
        // both maps and so pass for agreement.
        for (const char* node : kAnyNode)
            ASSERT_NE(held.node(node), nullptr) << node;
        for (const char* node : kIntegers)
            ASSERT_TRUE(CIntegerPtr(held.node(node)).IsValid()) << node;
        // Each node starts with one watcher of each type, 48 for the 24 names. More join during
        // the walk, so a node can have several watchers of the same type.
        for (const char* node : kAnyNode)
            for (ECallbackType type : {cbPostInsideLock, cbPostOutsideLock})
                watch(node, type);
        // The reference's own anchor, since both maps could share a fault: on a map nobody holds,
        // every node's inside-lock and outside-lock callbacks hear the same changes.
        std::map<std::string, std::pair<int, int>> pairCalls;
        for (const char* node : kAnyNode) {
            // Elements of a std::map do not move when others are inserted, so the reference the
            // two callbacks keep stays valid while the loop adds nodes.
            std::pair<int, int>& calls = pairCalls[node];
            Register(
                reference.node(node), [&calls](INode*) { ++calls.first; }, cbPostInsideLock);
            Register(
                reference.node(node), [&calls](INode*) { ++calls.second; }, cbPostOutsideLock);
        }
        std::mt19937 random(seed);
        Draw draw{random};
        // The model's count of this thread's holds on the held map's lock. The twin's lock is
        // never taken by the walk itself.
        int holds = 0;
        for (int step = 0; step < 500; ++step) {
            const int holdsBefore = holds;
            // Unlock as often as Lock and TryLock together, so that holds end as often as they begin.
            const int what = draw.Pick(static_cast<int>(operations.size()) + 7);
            // Numbers 0 to 6 are the walk's own steps on the lock and the callbacks; from 7 on the
            // number less 7 is a position in the table, so 7 runs its first entry.
            std::string name;
            if (what == 0) {
                held.map._Ptr->GetLock().Lock();
                ++holds;
                name = "Lock";
            } else if (what == 1 || what == 6) {
                // An Unlock without a Lock of this thread's lets go of nothing.
                held.map._Ptr->GetLock().Unlock();
                // The count stops at zero as the lock does: 2 becomes 1, but 0 stays 0. Going
                // below zero would make the model take the next Lock for no hold at all.
                holds = holds > 0 ? holds - 1 : 0;
                name = "Unlock";
            } else if (what == 2) {
                // No other thread is at the lock here, as the probe threads have been joined by
                // now. The assertion stops the walk, since a failed TryLock would leave `holds`
                // one too high.
                ASSERT_TRUE(held.map._Ptr->GetLock().TryLock()) << "this thread's or free";
                ++holds;
                name = "TryLock";
            } else if (what == 3) {
                watch(draw.From(kAnyNode), draw.Pick(2) ? cbPostInsideLock : cbPostOutsideLock);
                name = "RegisterCallback";
            } else if (what == 4 || what == 5) { // through the node, or through Deregister
                Watcher& w = *watchers[static_cast<size_t>(draw.Pick(static_cast<int>(watchers.size())))];
                // The pick may hit a watcher that is already deregistered; the step then does
                // nothing. Otherwise both maps drop the callback in the same step and by the same
                // route, so their counts remain comparable.
                if (w.onHeld) {
                    const bool viaNode = what == 4;
                    EXPECT_TRUE(viaNode ? held.node(w.node.c_str())->DeregisterCallback(w.onHeld)
                                        : Deregister(w.onHeld));
                    EXPECT_TRUE(viaNode ? reference.node(w.node.c_str())->DeregisterCallback(w.onReference)
                                        : Deregister(w.onReference));
                    w.onHeld = w.onReference = nullptr;
                    w.calledInHold = false;
                }
                name = "DeregisterCallback";
            } else {
                const Operation& op = operations[static_cast<size_t>(what - 7)];
                name = op.name;
                Step s;
                // Drawn once, before either run, so a failure on one map cannot shift the random
                // sequence for the other.
                op.draw(draw, s);
                const std::string onHeld = Outcome([&](std::ostream& out) { op.run(held, s, out); });
                const std::string onReference =
                    Outcome([&](std::ostream& out) { op.run(reference, s, out); });
                ASSERT_EQ(onHeld, onReference) << "step " << step << ", " << op.name << " on " << s.name;
                // An operation that threw on each attempt would always agree with its twin and
                // show nothing, so it is noted as answered only after a run without a failure. The
                // texts are equal at this point, so looking at one of them is enough.
                if (onHeld.find(" threw ") == std::string::npos)
                    answered.insert(op.name);
            }
            walked.insert(name);
            for (const auto& [node, calls] : pairCalls)
                ASSERT_EQ(calls.first, calls.second) << "step " << step << " (" << name << "): " << node;
            for (auto& w : watchers) {
                // The twin's calls from this step alone: with 7 calls in total and 5 already seen,
                // 2 are new.
                const int referenceNew = w->referenceCalls - w->referenceSeen;
                w->referenceSeen = w->referenceCalls;
                ASSERT_EQ(w->heldCallsInWrongPhase, 0)
                    << "step " << step << " (" << name << "): a "
                    << (w->type == cbPostInsideLock ? "inside-lock callback called without"
                                                    : "outside-lock callback called with")
                    << " the lock, of " << w->node;
                if (!w->onHeld) {
                    // Deregistered: never called again, not even for a change of the hold it was
                    // deregistered in.
                    ASSERT_EQ(w->heldCalls, w->expected)
                        << "step " << step << " (" << name << "): a deregistered callback of " << w->node;
                    continue;
                }
                // Free before and after the step: the held map must have called its callback as
                // many times as the twin did, not just once.
                if (holdsBefore == 0 && holds == 0) {
                    w->expected += referenceNew;
                    toldAtOnce += referenceNew;
                } else {
                    // A flag and not a count, since a hold is told once however often its node
                    // changed. Take two writes under one Lock: the twin is called twice,
                    // `expected` stays as it was, and the Unlock that brings `holds` from 1 to 0
                    // adds one.
                    w->calledInHold = w->calledInHold || referenceNew > 0;
                    if (holds == 0) {
                        w->expected += w->calledInHold ? 1 : 0;
                        toldAtRelease += w->calledInHold ? 1 : 0;
                        w->calledInHold = false;
                    }
                }
                // Compared during a hold as well, so a callback that runs too early fails at that
                // step instead of being evened out at the release.
                ASSERT_EQ(w->heldCalls, w->expected)
                    << "step " << step << " (" << name << ", holds " << holdsBefore << " -> " << holds
                    << "): a " << (w->type == cbPostInsideLock ? "inside" : "outside") << "-lock callback of "
                    << w->node;
            }
        }
        // Lets go of what the walk still holds, so that the ending below starts from a free lock.
        // Changes still waiting may be told here, to watchers that are still alive.
        while (holds-- > 0)
            held.map._Ptr->GetLock().Unlock();
        // The last step: a client's callback, of either phase, lets go of the map when a node
        // changes, with the lock held by the change alone or by the client around it. The map
        // ends once the lock is let go, and safely.
        const char* const ending = draw.From(kAnyNode);
        // Registered after the walk's watchers, on a node drawn at random, and in either phase. It
        // lets go of the map from inside the map's own call.
        Register(
            held.node(ending), [&held](INode*) { held.map._Destroy(); },
            draw.Pick(2) ? cbPostInsideLock : cbPostOutsideLock);
        if (draw.Pick(2)) {
            // The hold ends with this block. The change is told at that release, so the map is let
            // go while the AutoLock is being destroyed and before the assertion below looks at it.
            AutoLock around(held.map._Ptr->GetLock());
            held.node(ending)->InvalidateNode();
        } else {
            held.node(ending)->InvalidateNode();
        }
        // Also shows that the callback was called at all: had the change not been told, the handle
        // would still be valid.
        ASSERT_FALSE(held.map._IsValid()) << "ended by a callback of " << ending;
    }
    for (const Operation& op : operations)
        EXPECT_TRUE(answered.count(op.name)) << op.name << " never ran without failing";
    for (const char* step : {"Lock", "Unlock", "TryLock", "RegisterCallback", "DeregisterCallback"})
        EXPECT_TRUE(walked.count(step)) << step << " never ran";
    // The model would agree with a map on which nothing ever happened. These floors require that
    // calls were really compared in both situations, outside a hold and at its end.
    EXPECT_GT(toldAtOnce, 500) << "changes told while nobody held the lock";
    EXPECT_GT(toldAtRelease, 100) << "changes told at a last release";
}
