// A GenTL module's port: register access for GenApi, the URL list, the description and the node map.
#include "GenTLPort.h"

#include "CheckGenTLCall.h"
#include "GenTLPortImpl.h"
#include "GenTLURLParser.h"
#include "ProducerLimits.h"
#include "ReportError.h"
#include "ThrowSite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

using namespace GenTL;

namespace {

// Descriptions are a few megabytes at most; a larger register range or file is an error.
constexpr uint64_t kMaxDescriptionBytes = 256u << 20;

// Text of a producer answer up to its first zero byte.
std::string TextOf(const std::vector<char>& bytes)
{
    // Without a zero byte, find returns the end and the whole vector becomes the text, so an
    // unterminated answer is not read past its end. The bytes a, b, 0, c give "ab".
    return std::string(bytes.data(), std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin());
}

// Keeps the two failures apart so that GetXML can word its exception for each; ReadDescriptionFile
// itself reports through this value.
enum class FileRead { Whole, NotOpened, TooLarge };

// The whole of a description file, at most kMaxDescriptionBytes. Only a regular file is read: a
// folder, a device or a pipe (that may never end, or block) does not open as a description.
FileRead ReadDescriptionFile(const std::string& path, std::vector<uint8_t>& out)
{
    // O_NONBLOCK keeps the open of a pipe without a writer from hanging before the type check
    // below can refuse it. O_CLOEXEC keeps the descriptor out of programs the process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return FileRead::NotOpened;
    // Closes the descriptor on every way out, also when assign or resize throws for lack of
    // memory.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The check is made on the open descriptor, not on the path, so it concerns the very file that
    // is read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return FileRead::NotOpened;
    if (static_cast<uint64_t>(st.st_size) > kMaxDescriptionBytes)
        return FileRead::TooLarge;
    // A file that grows while it is read still ends at the limit.
    out.assign(static_cast<size_t>(st.st_size), 0);
    size_t done = 0;
    for (;;) {
        // Room is added before the read, so read is never asked for zero bytes, whose answer of 0
        // would look like the end of the file. A 100000-byte file fills its buffer, grows it to
        // 165536, reads 0 and is cut back to 100000.
        if (done == out.size()) {
            if (out.size() > kMaxDescriptionBytes)
                return FileRead::TooLarge;
            // The buffer may reach one byte above the limit. A file of exactly
            // kMaxDescriptionBytes then still gets its final read of 0 and counts as whole, while
            // one more byte fills the buffer and ends as TooLarge.
            out.resize(std::min<size_t>(out.size() + 65536, kMaxDescriptionBytes + 1));
        }
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        // A signal interrupted the read before it delivered anything; the same range is asked for
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FileRead::NotOpened;
        if (n == 0)
            break;
        // A read may deliver less than was asked for; the next one carries on after the bytes
        // already there.
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return FileRead::Whole;
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed: toupper is undefined for negative values, which a char
    // above 127 can have.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// ---------------------------------------------------------------- GenApi port

void CGenTLPort::CImpl::Read(void* pBuffer, int64_t address, int64_t length)
{
    // GenApi hands over a signed address; the cast keeps its 64 bits, so an address in the upper
    // half of the range, negative here, reaches the producer as the intended unsigned value.
    const uint64_t qiAddress = static_cast<uint64_t>(address);
    size_t iSize = static_cast<size_t>(length);
    GC_ERROR status = m_library->GCReadPort(m_hPort, qiAddress, pBuffer, &iSize);
    CheckGenTLCall(status, *m_library, "Failed accessing GenICam feature",
                   "m_library->GCReadPort(m_hPort, qiAddress, pBuffer, &iSize)", "CGenTLPort::CImpl::Read");
}

// The counterpart of Read: the node map calls it for register writes once GetNodemap has connected
// it to this object. A failing status leaves as an exception through the node map to whoever set
// the feature.
void CGenTLPort::CImpl::Write(const void* pBuffer, int64_t address, int64_t length)
{
    const uint64_t qiAddress = static_cast<uint64_t>(address);
    size_t iSize = static_cast<size_t>(length);
    GC_ERROR status = m_library->GCWritePort(m_hPort, qiAddress, pBuffer, &iSize);
    CheckGenTLCall(status, *m_library, "Failed accessing GenICam feature",
                   "m_library->GCWritePort(m_hPort, qiAddress, pBuffer, &iSize)", "CGenTLPort::CImpl::Write");
}

// The initial value is the answer if the producer reports success without writing the flag;
// GetAccessMode picks it so that silence never grants access.
bool CGenTLPort::CImpl::QueryFlag(PORT_INFO_CMD command, bool initial, const char* leadText,
                                  const char* callText) const
{
    INFO_DATATYPE type;
    bool8_t flag = initial ? 1 : 0;
    // The flag is a bool8_t of one byte, so that is the room offered to the producer.
    size_t size = 1;
    GC_ERROR status = m_library->GCGetPortInfo(m_hPort, command, &type, &flag, &size);
    CheckGenTLCall(status, *m_library, leadText, callText, "CGenTLPort::CImpl::GetAccessMode");
    return flag != 0;
}

// Asks all four flags first, so a failure of any query throws, even where an earlier flag would
// have settled the mode. The "not" flags start as true and the access flags as false.
GenApi::EAccessMode CGenTLPort::CImpl::GetAccessMode() const
{
    const bool fRead =
        QueryFlag(PORT_INFO_ACCESS_READ, false, "Failed retrieving port information PORT_INFO_ACCESS_READ",
                  "m_library->GCGetPortInfo(m_hPort, GC::PORT_INFO_ACCESS_READ, &type, &fRead, &size)");
    const bool fWrite =
        QueryFlag(PORT_INFO_ACCESS_WRITE, false, "Failed retrieving port information PORT_INFO_ACCESS_WRITE",
                  "m_library->GCGetPortInfo(m_hPort, GC::PORT_INFO_ACCESS_WRITE, &type, &fWrite, &size)");
    const bool fNotAvailable =
        QueryFlag(PORT_INFO_ACCESS_NA, true, "Failed retrieving port information PORT_INFO_ACCESS_NA",
                  "m_library->GCGetPortInfo(m_hPort, GC::PORT_INFO_ACCESS_NA, &type, &fNotAvailable, &size)");
    const bool fNotImplemented = QueryFlag(
        PORT_INFO_ACCESS_NI, true, "Failed retrieving port information PORT_INFO_ACCESS_NI",
        "m_library->GCGetPortInfo(m_hPort, GC::PORT_INFO_ACCESS_NI, &type, &fNotImplemented, &size)");
    // The order matters: unavailable wins over not implemented, and both win over the access
    // flags. Read 1 and write 0 with both "not" flags 0 gives RO; all four 0 gives NA.
    if (fNotAvailable)
        return GenApi::NA;
    if (fNotImplemented)
        return GenApi::NI;
    if (fRead && fWrite)
        return GenApi::RW;
    if (fRead)
        return GenApi::RO;
    if (fWrite)
        return GenApi::WO;
    return GenApi::NA;
}

// ---------------------------------------------------------------- port

CGenTLPort::CGenTLPort(std::shared_ptr<CGenTLLibrary> library, PORT_HANDLE hPort)
    : m_d(std::make_unique<CImpl>(std::move(library)))
{
    m_d->m_hPort = hPort;
}

// Defaulted in this file because the unique_ptr deletes the CImpl here and needs its complete
// type.
CGenTLPort::~CGenTLPort() = default;

// Appends to the list without clearing it. If a query fails partway, the exception leaves the
// entries added so far in the caller's list.
void CGenTLPort::GetURLList(std::vector<PortUrlInfo>& list)
{
    uint32_t dwPortURLCount = 0;
    GC_ERROR status = m_d->m_library->GCGetNumPortURLs(m_d->m_hPort, &dwPortURLCount);
    CheckGenTLCall(status, *m_d->m_library, "Error retrieving list of URLs.",
                   "m_d->m_library->GCGetNumPortURLs(m_d->m_hPort, &dwPortURLCount)",
                   "CGenTLPort::GetURLList");
    // The count comes from the producer, so it is checked before it drives the loop.
    CheckProducerListCount(dwPortURLCount, "port URLs", "CGenTLPort::GetURLList");

    for (uint32_t i = 0; i < dwPortURLCount; ++i) {
        PortUrlInfo Info;
        INFO_DATATYPE type;
        size_t nBytes = sizeof(int32_t);
        // Pairs each version command with the field it fills, so one checked call serves them all.
        // The pointers refer to this round's Info, which is why the table is built inside the
        // loop.
        const struct {
            URL_INFO_CMD command;
            int32_t* field;
        } versions[] = {
            {URL_INFO_SCHEMA_VER_MAJOR, &Info.SchemaVersionMajor},
            {URL_INFO_SCHEMA_VER_MINOR, &Info.SchemaVersionMinor},
            {URL_INFO_FILE_VER_MAJOR, &Info.FileVersionMajor},
            {URL_INFO_FILE_VER_MINOR, &Info.FileVersionMinor},
            {URL_INFO_FILE_VER_SUBMINOR, &Info.FileVersionSubminor},
        };
        for (const auto& version : versions) {
            const URL_INFO_CMD nParam = version.command;
            void* pData = version.field;
            status = m_d->m_library->GCGetPortURLInfo(m_d->m_hPort, i, nParam, &type, pData, &nBytes);
            CheckGenTLCall(status, *m_d->m_library, "Error retrieving list of URLs.",
                           "m_d->m_library->GCGetPortURLInfo(m_d->m_hPort, i, nParam, &type, pData, &nBytes)",
                           "CGenTLPort::GetURLList");
        }

        // The usual two-step text query: a null buffer asks for the size, a second call fetches
        // the text.
        nBytes = 0;
        status = m_d->m_library->GCGetPortURLInfo(m_d->m_hPort, i, URL_INFO_URL, &type, nullptr, &nBytes);
        CheckGenTLCall(
            status, *m_d->m_library, "Error retrieving list of URLs.",
            "m_d->m_library->GCGetPortURLInfo(m_d->m_hPort, i, GC::URL_INFO_URL, &type, 0, &nBytes)",
            "CGenTLPort::GetURLList");
        CheckProducerSize(nBytes, kMaxProducerTextBytes, "a URL", "CGenTLPort::GetURLList");
        // At least one byte, so that data() is a usable buffer even when the reported size is 0.
        // The zero fill ends the text if the producer writes less than it announced.
        std::vector<char> text(std::max<size_t>(nBytes, 1), '\0');
        nBytes = text.size();
        status = m_d->m_library->GCGetPortURLInfo(m_d->m_hPort, i, URL_INFO_URL, &type, text.data(), &nBytes);
        CheckGenTLCall(status, *m_d->m_library, "Error retrieving list of URLs.",
                       "m_d->m_library->GCGetPortURLInfo(m_d->m_hPort, i, GC::URL_INFO_URL, &type, "
                       "&Info.URL[0], &nBytes)",
                       "CGenTLPort::GetURLList");
        // Cut at the first zero before decoding, so that padding after the text does not become
        // part of the URL. The parser in GetXML works on this decoded form.
        Info.URL = GenICam::UrlDecode(TextOf(text).c_str()).str();
        // Such a URL is only reported as a warning; it still goes into the list and can be used.
        if (Info.URL.find("TestCamera") != std::string::npos)
            g_reportError(
                CQualifiedError("The URL used for the device is", Info.URL, ErrorSeverity::Warning));
        list.push_back(std::move(Info));
    }
}

// Tries the URL as a file first, then as a register range of this port, and throws for anything
// else. Buffer is replaced, not appended to, and zipped is set only on success.
void CGenTLPort::GetXML(const PortUrlInfo& url, std::vector<uint8_t>& Buffer, bool& zipped)
{
    CGenTLURLParser Parser;
    if (Parser.ParseFile(url.URL)) {
        const std::string path = Parser.GetFileName() + "." + Parser.GetExtension();
        // Both failures throw, so after the switch Buffer holds the complete file.
        switch (ReadDescriptionFile(path, Buffer)) {
        case FileRead::Whole:
            break;
        case FileRead::NotOpened:
            VHL_THROW_AT(InvalidParameterException, "CGenTLPort::GetXML",
                         "XML file couldn't be open: " + url.URL);
        case FileRead::TooLarge:
            VHL_THROW_AT(InvalidParameterException, "CGenTLPort::GetXML", "XML file too large: " + url.URL);
        }
    } else if (Parser.ParseLocal(url.URL)) {
        // Checked before the length sizes the buffer, as it is taken from the URL text and could
        // otherwise ask for a huge allocation.
        if (Parser.GetLength() > kMaxDescriptionBytes)
            VHL_THROW_AT(InvalidParameterException, "CGenTLPort::GetXML",
                         "XML length in URL too large: " + url.URL);
        Buffer.assign(static_cast<size_t>(Parser.GetLength()), 0);
        size_t nBytes = Buffer.size();
        // An empty range reads nothing: the caller refuses the empty description.
        if (nBytes != 0) {
            GC_ERROR status =
                m_d->m_library->GCReadPort(m_d->m_hPort, Parser.GetAddress(), Buffer.data(), &nBytes);
            CheckGenTLCall(
                status, *m_d->m_library, "Error retrieving content of XML file.",
                "m_d->m_library->GCReadPort(m_d->m_hPort, Parser.GetAddress(), &Buffer[0], &nBytes)",
                "CGenTLPort::GetXML");
        }
    } else {
        VHL_THROW_AT(NotSupportedException, "CGenTLPort::GetXML", "Unsupported URL format: " + url.URL);
    }
    // The extension alone decides, for files and register ranges alike, and its case does not
    // matter: "zip" and "Zip" both count. The content is not looked at.
    zipped = Upper(Parser.GetExtension()) == "ZIP";
}

GenApi::CNodeMapRef CGenTLPort::GetNodemap()
{
    // Held for the whole build: a second caller waits and then gets the finished map instead of
    // building another. The mutex also covers the description text.
    std::lock_guard<std::mutex> guard(m_d->m_buildMutex);
    if (m_d->m_nodeMapCreated)
        return m_d->m_nodeMap;

    std::vector<PortUrlInfo> urls;
    GetURLList(urls);
    if (urls.empty())
        VHL_THROW_AT(RuntimeException, "CGenTLPort::GetNodemap",
                     "The GenTL port does not report any XML URL.");
    std::vector<uint8_t> Buffer;
    bool zipped = false;
    // Only the first URL is used; if it fails there is no attempt with the others.
    GetXML(urls.front(), Buffer, zipped);
    if (Buffer.empty())
        VHL_THROW_AT(RuntimeException, "CGenTLPort::GetNodemap", "The GenTL XML file retrieved is empty.");

    INFO_DATATYPE diType;
    size_t nBytes = 0;
    // The port name is needed for _Connect below, which ties this object to the port node of that
    // name in the description.
    GC_ERROR status =
        m_d->m_library->GCGetPortInfo(m_d->m_hPort, PORT_INFO_PORTNAME, &diType, nullptr, &nBytes);
    CheckGenTLCall(status, *m_d->m_library, "Error retrieving nodemap, couldn't retrieve PortName",
                   "m_d->m_library->GCGetPortInfo(m_d->m_hPort, GC::PORT_INFO_PORTNAME, &diType, 0, &nBytes)",
                   "CGenTLPort::GetNodemap");
    CheckProducerSize(nBytes, kMaxProducerTextBytes, "a port name", "CGenTLPort::GetNodemap");
    std::vector<char> PortNameTmp(std::max<size_t>(nBytes, 1), '\0');
    nBytes = PortNameTmp.size();
    status =
        m_d->m_library->GCGetPortInfo(m_d->m_hPort, PORT_INFO_PORTNAME, &diType, PortNameTmp.data(), &nBytes);
    CheckGenTLCall(status, *m_d->m_library, "Error retrieving nodemap, couldn't retrieve PortName",
                   "m_d->m_library->GCGetPortInfo(m_d->m_hPort, GC::PORT_INFO_PORTNAME, &diType, "
                   "&PortNameTmp[0], &nBytes)",
                   "CGenTLPort::GetNodemap");
    const std::string portName = TextOf(PortNameTmp);

    // Built aside and kept only once connected: after any failure the next call starts afresh.
    GenApi::CNodeMapRef nodeMap("Device");
    // Plain XML gets a closing zero because the text below is built from a bare char pointer. It
    // has to be added before the factory takes data() and size(), since push_back may move the
    // buffer. A zip archive stays byte for byte as it was read.
    if (!zipped)
        Buffer.push_back(0);
    GenApi::CNodeMapFactory factory(zipped ? GenApi::ContentType_ZippedXml : GenApi::ContentType_Xml,
                                    Buffer.data(), Buffer.size(), GenApi::CacheUsage_Automatic, false);
    nodeMap._LoadXMLFromFactory(factory);
    // For an archive the kept text is the unpacked XML, so GetDescriptionText returns readable
    // text in both cases.
    const std::string text =
        zipped ? GenApi::GetDescriptionText(GenApi::ContentType_ZippedXml, Buffer.data(), Buffer.size()).str()
               : std::string(reinterpret_cast<const char*>(Buffer.data()));
    // The map gets a plain pointer to the CImpl and reaches the registers through its Read, Write
    // and GetAccessMode. A copy of the map held by a caller does not keep this object alive, so it
    // must not access registers after the port is gone.
    if (!nodeMap._Connect(m_d.get(), portName.c_str()))
        VHL_THROW_AT(RuntimeException, "CGenTLPort::GetNodemap", "Failed connecting nodemap to port.");
    m_d->m_nodeMap = nodeMap;
    m_d->m_descriptionText = text;
    // Set last: if one of the assignments above throws, the flag is still false and the next call
    // builds again.
    m_d->m_nodeMapCreated = true;
    return m_d->m_nodeMap;
}

// Starts no build: the text is empty until a GetNodemap call has succeeded. It waits for a build
// under way and returns a copy, which stays valid after the lock is released.
std::string CGenTLPort::GetDescriptionText()
{
    std::lock_guard<std::mutex> guard(m_d->m_buildMutex);
    return m_d->m_descriptionText;
}

// Asks the producer on each call and keeps nothing; a failing query throws rather than answering
// false.
bool CGenTLPort::IsCoaXPressTL()
{
    INFO_DATATYPE diType;
    size_t nBytes = 0;
    GC_ERROR status =
        m_d->m_library->GCGetPortInfo(m_d->m_hPort, PORT_INFO_TLTYPE, &diType, nullptr, &nBytes);
    CheckGenTLCall(status, *m_d->m_library,
                   "Error checking TL technology, couldn't retrieve Port's TL Type (PORT_INFO_TLTYPE)",
                   "m_d->m_library->GCGetPortInfo(m_d->m_hPort, GC::PORT_INFO_TLTYPE, &diType, 0, &nBytes)",
                   "CGenTLPort::IsCoaXPressTL");
    CheckProducerSize(nBytes, kMaxProducerTextBytes, "a transport layer type", "CGenTLPort::IsCoaXPressTL");
    std::vector<char> PortTLTypeTmp(std::max<size_t>(nBytes, 1), '\0');
    nBytes = PortTLTypeTmp.size();
    status =
        m_d->m_library->GCGetPortInfo(m_d->m_hPort, PORT_INFO_TLTYPE, &diType, PortTLTypeTmp.data(), &nBytes);
    CheckGenTLCall(status, *m_d->m_library,
                   "Error checking TL technology, couldn't retrieve Port's TL Type (PORT_INFO_TLTYPE)",
                   "m_d->m_library->GCGetPortInfo(m_d->m_hPort, GC::PORT_INFO_TLTYPE, &diType, "
                   "&PortTLTypeTmp[0], &nBytes)",
                   "CGenTLPort::IsCoaXPressTL");
    // Only the first three characters count, and case matters. A shorter or empty text compares as
    // different without throwing, so "CX" gives false.
    return TextOf(PortTLTypeTmp).compare(0, 3, "CXP") == 0;
}
