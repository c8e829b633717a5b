// Typed access to one feature of a port's node map by name, availability and the module's event names.
#include "GenTLPort.h"

#include "ThrowSite.h"

using namespace GenTL;

namespace {

// The feature of that name as node interface T, or the kind's failure: absent or of another kind,
// and present but not implemented or not available.
template <class T>
T* Feature(const GenApi::CNodeMapRef& nodeMap, const std::string& name, const char* kind,
           const char* function)
{
    // CPointer casts the node to T and is null both for an absent name and for a node of another
    // kind, so one check covers the two. The node belongs to the node map, which must stay alive
    // while the returned pointer is used.
    T* node = GenApi::CPointer<T>(nodeMap._GetNode(name.c_str()));
    if (!node)
        VHL_THROW_AT(RuntimeException, function, std::string("Couldn't find ") + kind + " feature " + name);
    // Passes a node that is only readable or only writable; whether the wanted direction is
    // allowed is not checked here.
    if (!GenApi::IsAvailable(node->GetAccessMode()))
        VHL_THROW_AT(RuntimeException, function,
                     std::string("Unimplemented or unavailable ") + kind + " feature " + name);
    return node;
}

// The non-throwing forms: true when the throwing form succeeded.
template <class F> bool Succeeds(F&& operation)
{
    // Whatever is thrown becomes false, so callers of these forms cannot tell a missing feature
    // from a failed access.
    try {
        operation();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void CGenTLPort::GetUint64(const std::string& name, uint64_t& value)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    auto* node = Feature<GenApi::IInteger>(nodeMap, name, "IInteger", "CGenTLPort::GetUint64");
    // Verification and cache bypass are both off, so the value may come from the node map's cache.
    // The signed 64-bit result keeps its bits: -1 becomes 0xFFFFFFFFFFFFFFFF.
    value = static_cast<uint64_t>(node->GetValue(false, false));
}

bool CGenTLPort::GetUint64(const std::string& name, uint64_t& value, std::nothrow_t)
{
    // Reads into a local so that the caller's value stays as it was when the read fails.
    uint64_t read = 0;
    if (!Succeeds([&] { GetUint64(name, read); }))
        return false;
    value = read;
    return true;
}

// Keeps the low 32 bits with no range check: 0xFFFFFFFF gives -1 and 0x100000005 gives 5. The
// result is both stored and returned.
int32_t CGenTLPort::GetInt32(const std::string& name, int32_t& value)
{
    uint64_t read = 0;
    GetUint64(name, read);
    value = static_cast<int32_t>(static_cast<uint32_t>(read));
    return value;
}

bool CGenTLPort::GetInt32(const std::string& name, int32_t& value, std::nothrow_t)
{
    int32_t read = 0;
    if (!Succeeds([&] { GetInt32(name, read); }))
        return false;
    value = read;
    return true;
}

void CGenTLPort::GetUInt32(const std::string& name, uint32_t& value)
{
    uint64_t read = 0;
    GetUint64(name, read);
    // Higher bits are dropped without an error: 0x100000001 gives 1.
    value = static_cast<uint32_t>(read);
}

void CGenTLPort::GetStdString(const std::string& name, std::string& value)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    auto* node = Feature<GenApi::IString>(nodeMap, name, "IString", "CGenTLPort::GetStdString");
    value = node->GetValue().str();
}

bool CGenTLPort::GetStdString(const std::string& name, std::string& value, std::nothrow_t)
{
    std::string read;
    if (!Succeeds([&] { GetStdString(name, read); }))
        return false;
    value = std::move(read);
    return true;
}

void CGenTLPort::GetEnum(const std::string& name, std::string& value)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    auto* node = Feature<GenApi::IEnumeration>(nodeMap, name, "IEnumeration", "CGenTLPort::GetEnum");
    // The entry is null when the feature's integer value matches none of its entries. The caller
    // gets the symbolic name, not that integer.
    GenApi::IEnumEntry* entry = node->GetCurrentEntry(false, false);
    if (!entry)
        VHL_THROW_AT(RuntimeException, "CGenTLPort::GetEnum",
                     "No current entry of IEnumeration feature " + name);
    value = entry->GetSymbolic().str();
}

void CGenTLPort::Set(const std::string& name)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    // Nothing here polls IsDone, so a caller that depends on the command having finished must wait
    // for that itself.
    Feature<GenApi::ICommand>(nodeMap, name, "ICommand", "CGenTLPort::Set")->Execute(true);
}

bool CGenTLPort::Set(const std::string& name, std::nothrow_t)
{
    return Succeeds([&] { Set(name); });
}

void CGenTLPort::SetBoolean(const std::string& name, bool value)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    Feature<GenApi::IBoolean>(nodeMap, name, "IBoolean", "CGenTLPort::SetBoolean")->SetValue(value);
}

// Widening to 64 bits keeps the sign: -1 is written as -1, not as 4294967295.
void CGenTLPort::SetInt32(const std::string& name, int32_t value)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    Feature<GenApi::IInteger>(nodeMap, name, "IInteger", "CGenTLPort::SetInt32")
        ->SetValue(static_cast<int64_t>(value));
}

bool CGenTLPort::SetInt32(const std::string& name, int32_t value, std::nothrow_t)
{
    return Succeeds([&] { SetInt32(name, value); });
}

void CGenTLPort::SetStdString(const std::string& name, const std::string& value)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    // Passed as a C string, so text after an embedded zero character is not written.
    Feature<GenApi::IString>(nodeMap, name, "IString", "CGenTLPort::SetStdString")->SetValue(value.c_str());
}

bool CGenTLPort::SetStdString(const std::string& name, const std::string& value, std::nothrow_t)
{
    return Succeeds([&] { SetStdString(name, value); });
}

// Asks for no node kind, so true does not promise that a typed getter or setter will accept the
// feature. An absent name gives false.
bool CGenTLPort::IsFeatureAvailable(const std::string& name)
{
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    return GenApi::IsAvailable(nodeMap._GetNode(name.c_str()));
}

GenICam::gcstring_vector CGenTLPort::GetEventNames()
{
    GenICam::gcstring_vector names;
    GenApi::CNodeMapRef nodeMap = GetNodemap();
    GenApi::INode* eventControl = nodeMap._GetNode("EventControl");
    // A module without event control yields an empty list, not an error.
    if (!GenApi::IsAvailable(eventControl))
        return names;
    GenApi::NodeList_t children;
    eventControl->GetChildren(children, GenApi::ctReadingChildren);
    for (GenApi::INode* child : children) {
        // "Event" and "Data" cannot overlap, so a name that passes both tests has at least 9
        // characters and size() - 9 cannot wrap. Exactly 9 is the bare "EventData", which would
        // give an empty event name and is skipped.
        const std::string name = child->GetName().str();
        // "EventFrameLostData" names the event "FrameLost"; the last four characters go whatever they are.
        if (name.compare(0, 5, "Event") == 0 && name.find("Data") != std::string::npos && name.size() != 9)
            names.push_back(name.substr(5, name.size() - 9).c_str());
    }
    return names;
}
