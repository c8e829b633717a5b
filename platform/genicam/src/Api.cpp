// The public classes of GCBase and GenApi: strings, exceptions, locks, node-map references,
// the factory, the event adapter and the feature bag.
#include "Kinds.h"
#include "Zip.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace GenICam {

std::ostream& operator<<(std::ostream& os, const gcstring& s)
{
    return os << s.str();
}

std::istream& operator>>(std::istream& is, gcstring& s)
{
    std::string t;
    is >> t;
    s = t;
    return is;
}

gcstring UrlDecode(const gcstring& url)
{
    const std::string& in = url.str();
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() + 0 && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

GenericException::GenericException(const char* description, const char* sourceFile, unsigned int sourceLine)
    : description_(description ? description : ""), file_(sourceFile ? sourceFile : ""), line_(sourceLine),
      what_(description_)
{
}
GenericException::~GenericException() = default;
const char* GenericException::GetDescription() const
{
    return description_.c_str();
}
const char* GenericException::GetSourceFileName() const
{
    return file_.c_str();
}
unsigned int GenericException::GetSourceLine() const
{
    return line_;
}
const char* GenericException::what() const
{
    return what_.c_str();
}

BadAllocException::~BadAllocException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
OutOfRangeException::~OutOfRangeException() = default;
PropertyException::~PropertyException() = default;
RuntimeException::~RuntimeException() = default;
LogicalErrorException::~LogicalErrorException() = default;
AccessException::~AccessException() = default;
TimeoutException::~TimeoutException() = default;
DynamicCastException::~DynamicCastException() = default;

} // namespace GenICam

namespace GenApi {

using impl::NodeMapImpl;

IBase::~IBase() = default;
INodeMap::~INodeMap() = default;
CNodeCallback::~CNodeCallback() = default;

void ThrowNullPointerDereferenced()
{
    throw GenICam::LogicalErrorException("NULL pointer dereferenced", __FILE__, __LINE__);
}

gcstring AccessModeToString(EAccessMode mode)
{
    static const char* names[] = {"NI", "NA", "WO", "RO", "RW", "(undefined value)", "(cycle detected)"};
    return mode >= NI && mode <= _CycleDetectAccesMode ? names[mode] : "(undefined value)";
}

gcstring VisibilityToString(EVisibility visibility)
{
    switch (visibility) {
    case Beginner:
        return "Beginner";
    case Expert:
        return "Expert";
    case Guru:
        return "Guru";
    case Invisible:
        return "Invisible";
    default:
        return "(undefined value)";
    }
}

struct CLock::Impl {
    std::recursive_mutex mutex;
};
CLock::CLock() : d_(std::make_unique<Impl>()) {}
CLock::~CLock() = default;
void CLock::Lock()
{
    d_->mutex.lock();
}
void CLock::Unlock()
{
    d_->mutex.unlock();
}
bool CLock::TryLock()
{
    return d_->mutex.try_lock();
}

// ---------------------------------------------------------------- factory and reference

CNodeMapFactory::CNodeMapFactory() = default;

CNodeMapFactory::CNodeMapFactory(EContentType contentType, const void* data, size_t size, ECacheUsage_t, bool)
    : contentType_(contentType)
{
    if (!data && size > 0)
        throw GenICam::InvalidArgumentException("No description data given", __FILE__, __LINE__);
    if (contentType != ContentType_Xml && contentType != ContentType_ZippedXml)
        throw GenICam::InvalidArgumentException("Unsupported content type of a GenICam description", __FILE__,
                                                __LINE__);
    if (size > 0)
        data_.assign(static_cast<const char*>(data), size);
}

CNodeMapFactory::~CNodeMapFactory() = default;

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& deviceName, bool releaseDescription)
{
    if (map_)
        return map_.get();
    std::string xml =
        contentType_ == ContentType_ZippedXml ? impl::ExtractXmlFromZip(data_.data(), data_.size()) : data_;
    // Callers often hand in C text with its terminating zero (or a padded register block).
    while (!xml.empty() && xml.back() == '\0')
        xml.pop_back();
    if (xml.empty())
        throw GenICam::RuntimeException("The GenICam description is empty", __FILE__, __LINE__);
    auto map = std::make_shared<NodeMapImpl>(deviceName.str());
    map->Load(xml.data(), xml.size());
    map_ = map;
    if (releaseDescription)
        std::string().swap(data_);
    return map_.get();
}

std::shared_ptr<INodeMap> CNodeMapFactory::TakeNodeMap()
{
    return std::move(map_);
}

gcstring GetDescriptionText(EContentType contentType, const void* data, size_t size)
{
    if (!data && size > 0)
        throw GenICam::InvalidArgumentException("No description data given", __FILE__, __LINE__);
    std::string text = contentType == ContentType_ZippedXml
                           ? impl::ExtractXmlFromZip(data, size)
                           : std::string(static_cast<const char*>(data), size);
    return text.substr(0, text.find('\0'));
}

CNodeMapRef::CNodeMapRef(const gcstring& deviceName) : deviceName_(deviceName) {}
CNodeMapRef::CNodeMapRef(const CNodeMapRef& other)
    : _Ptr(other._Ptr), deviceName_(other.deviceName_), map_(other.map_)
{
}
CNodeMapRef& CNodeMapRef::operator=(const CNodeMapRef& other)
{
    map_ = other.map_;
    _Ptr = other._Ptr;
    deviceName_ = other.deviceName_;
    return *this;
}
CNodeMapRef::~CNodeMapRef() = default;

INodeMap& CNodeMapRef::require() const
{
    if (!map_)
        throw GenICam::AccessException("Feature not present (reference not valid)", __FILE__, __LINE__);
    return *map_;
}

void CNodeMapRef::_LoadXMLFromFactory(CNodeMapFactory& factory)
{
    if (map_)
        throw GenICam::RuntimeException("Node map already created", __FILE__, __LINE__);
    factory.CreateNodeMap(deviceName_, true);
    map_ = factory.TakeNodeMap();
    _Ptr = map_.get();
}

void CNodeMapRef::_LoadXMLFromString(const gcstring& xml)
{
    if (map_)
        throw GenICam::RuntimeException("Node map already created", __FILE__, __LINE__);
    CNodeMapFactory factory(ContentType_Xml, xml.c_str(), xml.size());
    _LoadXMLFromFactory(factory);
}

void CNodeMapRef::_LoadXMLFromZIPData(const void* data, size_t size)
{
    if (map_)
        throw GenICam::RuntimeException("Node map already created", __FILE__, __LINE__);
    CNodeMapFactory factory(ContentType_ZippedXml, data, size);
    _LoadXMLFromFactory(factory);
}

static std::string readFile(const gcstring& fileName)
{
    std::ifstream in(fileName.c_str(), std::ios::binary);
    if (!in)
        throw GenICam::RuntimeException(
            ("Cannot open the GenICam description '" + fileName.str() + "'").c_str(), __FILE__, __LINE__);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CNodeMapRef::_LoadXMLFromFile(const gcstring& fileName)
{
    if (map_)
        throw GenICam::RuntimeException("Node map already created", __FILE__, __LINE__);
    std::string xml = readFile(fileName);
    CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
    _LoadXMLFromFactory(factory);
}

void CNodeMapRef::_LoadXMLFromZIPFile(const gcstring& fileName)
{
    if (map_)
        throw GenICam::RuntimeException("Node map already created", __FILE__, __LINE__);
    std::string zip = readFile(fileName);
    _LoadXMLFromZIPData(zip.data(), zip.size());
}

bool CNodeMapRef::_Connect(IPort* port, const gcstring& portName) const
{
    return require().Connect(port, portName);
}
bool CNodeMapRef::_Connect(IPort* port) const
{
    return require().Connect(port);
}
INode* CNodeMapRef::_GetNode(const gcstring& name) const
{
    return require().GetNode(name);
}
void CNodeMapRef::_GetNodes(NodeList_t& nodes) const
{
    require().GetNodes(nodes);
}
void CNodeMapRef::_InvalidateNodes() const
{
    require().InvalidateNodes();
}
void CNodeMapRef::_Poll(int64_t elapsedTime)
{
    require().Poll(elapsedTime);
}
gcstring CNodeMapRef::_GetDeviceName() const
{
    return map_ ? map_->GetDeviceName() : deviceName_;
}
void CNodeMapRef::_Destroy()
{
    map_.reset();
    _Ptr = nullptr;
}

// ---------------------------------------------------------------- events

CEventAdapter::CEventAdapter(INodeMap* nodeMap) : nodeMap_(nodeMap) {}
CEventAdapter::~CEventAdapter() = default;
void CEventAdapter::AttachNodeMap(INodeMap* nodeMap)
{
    nodeMap_ = nodeMap;
}
void CEventAdapter::DetachNodeMap()
{
    nodeMap_ = nullptr;
}

CEventAdapterGeneric::CEventAdapterGeneric(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}
CEventAdapterGeneric::~CEventAdapterGeneric() = default;

void CEventAdapterGeneric::DeliverMessage(const uint8_t* data, uint32_t size, uint64_t eventId)
{
    char id[24];
    std::snprintf(id, sizeof id, "%llX", static_cast<unsigned long long>(eventId));
    DeliverMessage(data, size, gcstring(id));
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t* data, uint32_t size, const gcstring& eventId)
{
    if (!data && size > 0)
        throw GenICam::InvalidArgumentException("Event data missing", __FILE__, __LINE__);
    auto* map = dynamic_cast<NodeMapImpl*>(nodeMap_);
    if (!map)
        return;
    map->DeliverEvent(eventId.str(), data, size);
}

// ---------------------------------------------------------------- persistence

const char* const FeatureBagMagicGuid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";

void CFeatureBag::Clear()
{
    entries_.clear();
    info_.clear();
}

namespace {

bool persistable(INode* node, gcstring_vector* filter)
{
    if (!node->IsStreamable())
        return false;
    EInterfaceType type = node->GetPrincipalInterfaceType();
    if (type == intfICommand || type == intfICategory || type == intfIPort || type == intfIEnumEntry ||
        type == intfIBase)
        return false;
    return !filter || filter->empty() ||
           std::find(filter->begin(), filter->end(), node->GetName()) != filter->end();
}

// The values a selector can take, as text: its available entries, or a small integer range.
std::vector<gcstring> selectorValues(INode* selector)
{
    std::vector<gcstring> values;
    if (CEnumerationPtr e = selector) {
        gcstring_vector symbolics;
        e->GetSymbolics(symbolics);
        values.assign(symbolics.begin(), symbolics.end());
    } else if (CIntegerPtr i = selector) {
        int64_t lo = i->GetMin(), hi = i->GetMax(), inc = std::max<int64_t>(1, i->GetInc());
        if (hi >= lo && (hi - lo) / inc < 64)
            for (int64_t v = lo; v <= hi; v += inc)
                values.push_back(std::to_string(v));
    }
    return values;
}

} // namespace

int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, int maxSkipped, gcstring_vector* featureFilter)
{
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("No node map to store", __FILE__, __LINE__);
    AutoLock lock(nodeMap->GetLock());
    NodeList_t nodes;
    nodeMap->GetNodes(nodes);
    int64_t count = 0;
    int skipped = 0;
    auto store = [&](INode* node) {
        auto* value = dynamic_cast<IValue*>(node);
        try {
            if (!value || !IsReadable(node) || !IsWritable(node)) {
                ++skipped;
                return false;
            }
            entries_.emplace_back(node->GetName(), value->ToString());
            ++count;
            return true;
        } catch (const GenICam::GenericException&) {
            // A feature that cannot be read now is left out of the bag.
            ++skipped;
            return false;
        }
    };
    // Features chosen by a stored selector are stored once per selector value, after that value.
    std::vector<INode*> selectedBySelector;
    for (INode* node : nodes) {
        if (!node->IsSelector() || !persistable(node, featureFilter) || !IsReadable(node) ||
            !IsWritable(node))
            continue;
        FeatureList_t selected;
        node->GetSelectedFeatures(selected);
        for (IValue* v : selected)
            if (persistable(v->GetNode(), featureFilter))
                selectedBySelector.push_back(v->GetNode());
    }
    auto isSelected = [&](INode* n) {
        return std::find(selectedBySelector.begin(), selectedBySelector.end(), n) != selectedBySelector.end();
    };
    for (INode* node : nodes) {
        if (maxSkipped >= 0 && skipped > maxSkipped)
            break;
        if (!persistable(node, featureFilter) || isSelected(node))
            continue;
        size_t before = entries_.size();
        if (!store(node) || !node->IsSelector())
            continue;
        FeatureList_t selected;
        node->GetSelectedFeatures(selected);
        if (std::none_of(selected.begin(), selected.end(),
                         [&](IValue* f) { return persistable(f->GetNode(), featureFilter); }))
            continue;
        // Walk the selector's values, then put it back (the value stored first is written last).
        gcstring original = entries_[before].second;
        CValuePtr selector = node;
        try {
            for (const gcstring& v : selectorValues(node)) {
                selector->FromString(v);
                entries_.emplace_back(node->GetName(), v);
                ++count;
                for (IValue* f : selected)
                    if (persistable(f->GetNode(), featureFilter))
                        store(f->GetNode());
            }
        } catch (const GenICam::GenericException&) {
            ++skipped;
        }
        try {
            selector->FromString(original);
        } catch (const GenICam::GenericException&) {
            ++skipped;
        }
        if (entries_.size() > before + 1) {
            entries_.emplace_back(node->GetName(), original);
            ++count;
        }
    }
    return count;
}

bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool validate, gcstring_vector* errorList)
{
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("No node map to load into", __FILE__, __LINE__);
    bool ok = true;
    auto report = [&](const std::string& text) {
        ok = false;
        if (errorList)
            errorList->push_back(text);
    };
    AutoLock lock(nodeMap->GetLock());
    for (const auto& entry : entries_) {
        INode* node = nodeMap->GetNode(entry.first);
        auto* value = dynamic_cast<IValue*>(node);
        if (!value) {
            report("Feature '" + entry.first.str() + "' does not exist in the node map");
            continue;
        }
        try {
            if (!IsWritable(node)) {
                report("Feature '" + entry.first.str() + "' is not writable");
                continue;
            }
            value->FromString(entry.second, validate);
        } catch (const GenICam::GenericException& e) {
            report("Feature '" + entry.first.str() + "' could not be set to '" + entry.second.str() +
                   "': " + e.GetDescription());
            continue;
        }
        // Read back at once: later lines may change a selector and with it what this feature shows.
        if (!validate || !IsReadable(node))
            continue;
        try {
            gcstring now = value->ToString(true, true);
            if (now != entry.second)
                report("Feature '" + entry.first.str() + "' reads back as '" + now.str() + "' instead of '" +
                       entry.second.str() + "'");
        } catch (const GenICam::GenericException& e) {
            report("Feature '" + entry.first.str() + "' could not be read back: " + e.GetDescription());
        }
    }
    return ok;
}

std::ostream& operator<<(std::ostream& os, const CFeatureBag& bag)
{
    os << "# " << FeatureBagMagicGuid << "\n";
    if (!bag.info_.empty()) {
        os << "# GenApi persistence file (version 3.3.0)\n";
        os << "# " << bag.info_.str() << "\n";
    }
    for (const auto& [name, value] : bag.entries_)
        os << name.str() << '\t' << value.str() << '\n';
    return os;
}

std::istream& operator>>(std::istream& is, CFeatureBag& bag)
{
    std::string line;
    if (!std::getline(is, line) || line.find(FeatureBagMagicGuid) == std::string::npos)
        throw GenICam::RuntimeException(
            "The stream is not a GenApi feature stream since it is missing the magic GUID in the first line",
            __FILE__, __LINE__);
    bag.entries_.clear();
    bag.info_ = gcstring();
    // The information text is the comment line right after the version line, as operator<< writes it.
    bool afterVersion = false;
    while (std::getline(is, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty() && line[0] == '#') {
            if (afterVersion)
                bag.info_ = line.substr(line.compare(0, 2, "# ") == 0 ? 2 : 1);
            afterVersion = line.find("GenApi persistence file") != std::string::npos;
            continue;
        }
        afterVersion = false;
        if (line.empty())
            continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            tab = line.find(' ');
        std::string name = line.substr(0, tab);
        std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        bag.entries_.emplace_back(name, value);
    }
    is.clear(is.rdstate() & ~std::ios::failbit);
    return is;
}

} // namespace GenApi
