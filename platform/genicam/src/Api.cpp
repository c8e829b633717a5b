// The public classes of GCBase and GenApi: strings, exceptions, locks, node-map references,
// the factory and the event adapter (the feature bag is in FeatureBag.cpp).
#include "Kinds.h"
#include "Zip.h"

#include <GenApi/GenApi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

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

namespace {

// Whether a description is UTF-16 text: a byte-order mark, or '<' with a zero byte beside it.
bool IsUtf16Text(const std::string& xml)
{
    return xml.size() >= 2 &&
           ((xml[0] == '\xFF' && xml[1] == '\xFE') || (xml[0] == '\xFE' && xml[1] == '\xFF') ||
            (xml[0] == '<' && xml[1] == '\0') || (xml[0] == '\0' && xml[1] == '<'));
}

} // namespace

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
    // The thread that holds the mutex (none: a default id); any thread may ask who it is.
    std::atomic<std::thread::id> owner{};
    // How often the owner took it; read and written by the owner only.
    unsigned count = 0;
    // Of those, the holds the node map took itself (its operations, a dispatch running): a
    // caller's Unlock that would let go of one of them (an unmatched Unlock in a callback or a
    // port) is not the caller's to make. Owner only.
    unsigned mapHolds = 0;
    // Set by the node map that owns this lock; runs with the mutex held (and is replaced under it).
    impl::LockRelease::Hook lastRelease;
    bool releasing = false; // the owner runs lastRelease now

    void Took()
    {
        if (count++ == 0)
            owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void Release();
};
CLock::CLock() : d_(std::make_unique<Impl>()) {}
CLock::~CLock() = default;
void CLock::Lock()
{
    d_->mutex.lock();
    d_->Took();
}
void CLock::Unlock()
{
    if (d_->owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return; // not ours to release: unlocking it would break the holder's consistency
    if (d_->count <= d_->mapHolds)
        return; // the caller holds nothing of its own: the rest belongs to the map's own work
    d_->Release();
}
void CLock::Impl::Release()
{
    // The caller owns the mutex. Leaves with this hold given back; the outside-lock phase of a
    // last release runs after the mutex is let go, touching nothing of this lock (it may end it).
    std::function<void()> afterRelease;
    if (count == 1 && lastRelease && !releasing) {
        // The last release of this thread: what its changes queued runs now, still inside the
        // lock, and hands back what must run once the lock is let go. The hold is the dispatch's
        // while it runs.
        releasing = true;
        ++mapHolds;
        try {
            afterRelease = lastRelease();
        } catch (...) {
            // The changes are made; a failure to tell of them must not keep the lock held.
        }
        --mapHolds;
        releasing = false;
    }
    if (--count == 0)
        owner.store(std::thread::id(), std::memory_order_relaxed);
    mutex.unlock();
    if (afterRelease)
        afterRelease();
}
bool CLock::TryLock()
{
    if (!d_->mutex.try_lock())
        return false;
    d_->Took();
    return true;
}

namespace impl {
void LockRelease::SetHook(CLock& lock, Hook hook)
{
    std::lock_guard<std::recursive_mutex> guard(lock.d_->mutex);
    lock.d_->lastRelease = std::move(hook);
}
void LockRelease::Take(CLock& lock)
{
    lock.Lock();
    ++lock.d_->mapHolds;
}
void LockRelease::Give(CLock& lock)
{
    --lock.d_->mapHolds;
    lock.d_->Release();
}
} // namespace impl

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
    // Callers often hand in C text with its terminating zero (or a padded register block). Text
    // in UTF-16 ends in zero code units: a zero byte that belongs to its last character stays.
    if (IsUtf16Text(xml)) {
        if (xml.size() % 2 == 1 && xml.back() == '\0')
            xml.pop_back();
        while (xml.size() >= 2 && xml[xml.size() - 1] == '\0' && xml[xml.size() - 2] == '\0')
            xml.resize(xml.size() - 2);
    } else {
        while (!xml.empty() && xml.back() == '\0')
            xml.pop_back();
    }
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
    if (!IsUtf16Text(text))
        return text.substr(0, text.find('\0'));
    // UTF-16 ends at its first zero code unit: a zero byte is half of many characters (every ASCII
    // one among them), and a lone byte past the last unit is no character.
    size_t end = 0;
    while (end + 1 < text.size() && (text[end] != '\0' || text[end + 1] != '\0'))
        end += 2;
    return text.substr(0, end);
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

// The whole of a description file. Only a regular file is read (a folder, a device or a pipe may
// never end, or block), and at most kMaxDescriptionFileBytes of it.
static std::string readFile(const gcstring& fileName)
{
    constexpr size_t kMaxDescriptionFileBytes = size_t(256) << 20;
    auto fail = [&](const std::string& why) {
        throw GenICam::RuntimeException(
            ("Cannot open the GenICam description '" + fileName.str() + "'" + why).c_str(), __FILE__,
            __LINE__);
    };
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        fail(std::string(": ") + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail(S_ISDIR(st.st_mode) ? ": it is a folder" : ": it is no regular file");
    if (static_cast<uint64_t>(st.st_size) > kMaxDescriptionFileBytes)
        fail(": it is larger than 256 MiB");
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(std::string(": ") + std::strerror(errno));
        if (n == 0)
            return text;
        if (text.size() + static_cast<size_t>(n) > kMaxDescriptionFileBytes)
            fail(": it is larger than 256 MiB");
        text.append(buffer, static_cast<size_t>(n));
    }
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

} // namespace GenApi
