// A delivered GenTL buffer as an image: every property is a DSGetBufferInfo query.
#include "GenTLImage.h"

#include "CheckGenTLCall.h"
#include "PixelFormat.h"
#include "ThrowSite.h"
#include "VHLExceptions.h"

#include <string>
#include <utility>

using namespace GenTL;

namespace {

// Answers questions about one delivered buffer by asking the producer anew on each call; no answer
// is cached. The getters pass a command to GetAttribute, which runs the query through the optional
// gate, turns a failing status into an exception and names the command in its text by way of
// BufferInfoName. GetStride is the one getter that computes, from pixel format, padding and width.
// The gate has to be open when a getter runs, or the getter throws the gate's reason.
struct InfoName {
    int32_t value;
    const char* name;
};

// Searched by value, not indexed: the ids jump from 25 to 1000, so a position in the table is not
// an id.
constexpr InfoName kBufferInfoNames[] = {
    {0, "BUFFER_INFO_BASE"},
    {1, "BUFFER_INFO_SIZE"},
    {2, "BUFFER_INFO_USER_PTR"},
    {3, "BUFFER_INFO_TIMESTAMP"},
    {4, "BUFFER_INFO_NEW_DATA"},
    {5, "BUFFER_INFO_IS_QUEUED"},
    {6, "BUFFER_INFO_IS_ACQUIRING"},
    {7, "BUFFER_INFO_IS_INCOMPLETE"},
    {8, "BUFFER_INFO_TLTYPE"},
    {9, "BUFFER_INFO_SIZE_FILLED"},
    {10, "BUFFER_INFO_WIDTH"},
    {11, "BUFFER_INFO_HEIGHT"},
    {12, "BUFFER_INFO_XOFFSET"},
    {13, "BUFFER_INFO_YOFFSET"},
    {14, "BUFFER_INFO_XPADDING"},
    {15, "BUFFER_INFO_YPADDING"},
    {16, "BUFFER_INFO_FRAMEID"},
    {17, "BUFFER_INFO_IMAGEPRESENT"},
    {18, "BUFFER_INFO_IMAGEOFFSET"},
    {19, "BUFFER_INFO_PAYLOADTYPE"},
    {20, "BUFFER_INFO_PIXELFORMAT"},
    {21, "BUFFER_INFO_PIXELFORMAT_NAMESPACE"},
    {22, "BUFFER_INFO_DELIVERED_IMAGEHEIGHT"},
    {23, "BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE"},
    {24, "BUFFER_INFO_CHUNKLAYOUTID"},
    {25, "BUFFER_INFO_FILENAME"},
    {1000, "BUFFER_INFO_CUSTOM_ID"},
};

} // namespace

// An id outside the table yields a fixed text, never null, so GetAttribute can build a std::string
// from the result unchecked.
const char* BufferInfoName(int32_t bufferInfo)
{
    for (const InfoName& entry : kBufferInfoNames)
        if (entry.value == bufferInfo)
            return entry.name;
    return "Unknown buffer info";
}

CGenTLImage::CGenTLImage(BUFFER_HANDLE hBuf, DS_HANDLE hStream, std::shared_ptr<CGenTLLibrary> library,
                         std::shared_ptr<const CBufferGate> gate)
    : m_hBuf(hBuf), m_hStream(hStream), m_library(std::move(library)), m_gate(std::move(gate))
{
}

CGenTLImage::~CGenTLImage() = default;

template <class T> T CGenTLImage::GetAttribute(BUFFER_INFO_CMD BufferInfo) const
{
    INFO_DATATYPE Type;
    // Zeroed: a producer may answer fewer bytes than the type has (a 32-bit value for a 64-bit
    // info), and the bytes it leaves alone are then the value's upper bytes.
    T Value{};
    size_t nBytes = sizeof(T);
    GC_ERROR status = GC_ERR_SUCCESS;
    // Captures by reference, so status, Value and nBytes hold the producer's answer once the query
    // has run, directly or inside the gate.
    const auto query = [&] {
        status = m_library->DSGetBufferInfo(m_hStream, m_hBuf, BufferInfo, &Type, &Value, &nBytes);
    };
    // Without a gate the query runs directly. With one, a false from Through throws before status
    // is looked at, as status would still hold its initial success.
    if (!m_gate)
        query();
    else if (!m_gate->Through(query))
        VHL_THROW_AT(InvalidHandleException, "CGenTLImage::GetAttribute", m_gate->Reason());
    CheckGenTLCall(status, *m_library,
                   "Failed retrieving buffer info " + std::string(BufferInfoName(BufferInfo)),
                   "m_library->DSGetBufferInfo(m_hStream, m_hBuf, BufferInfo, &Type, &Value, &nBytes)",
                   "CGenTLImage::GetAttribute");
    return Value;
}

// The template body is in this file, so other files can link only against the types instantiated
// here; a getter elsewhere with a new type needs its own line.
template void* CGenTLImage::GetAttribute<void*>(BUFFER_INFO_CMD) const;
template const void* CGenTLImage::GetAttribute<const void*>(BUFFER_INFO_CMD) const;
template uint64_t CGenTLImage::GetAttribute<uint64_t>(BUFFER_INFO_CMD) const;

// Makes no producer call. A missing gate counts as open. The gate may close right after a true
// answer, so GetAttribute goes through it again for each query.
bool CGenTLImage::IsValid() const
{
    return m_hBuf != nullptr && m_hStream != nullptr && (!m_gate || m_gate->IsOpen());
}

uint32_t CGenTLImage::GetWidth() const
{
    return static_cast<uint32_t>(GetAttribute<uint64_t>(BUFFER_INFO_WIDTH));
}

uint32_t CGenTLImage::GetHeight() const
{
    return static_cast<uint32_t>(GetAttribute<uint64_t>(BUFFER_INFO_HEIGHT));
}

Varnholt::KivoApi::KivoPixelFormat CGenTLImage::GetPixelFormat() const
{
    // The producer's PFNC code as it stands, also one outside the pixel-format table.
    return static_cast<Varnholt::KivoApi::KivoPixelFormat>(
        static_cast<uint32_t>(GetAttribute<uint64_t>(BUFFER_INFO_PIXELFORMAT)));
}

void* CGenTLImage::GetData()
{
    return GetAttribute<void*>(BUFFER_INFO_BASE);
}

const void* CGenTLImage::GetData() const
{
    return GetAttribute<const void*>(BUFFER_INFO_BASE);
}

uint64_t CGenTLImage::GetStride() const
{
    const uint64_t bytesPerPixel = Varnholt::CPixelFormat::GetBytesPerPixel(GetPixelFormat());
    // The size is a fraction, numerator in the low 32 bits and denominator in the high 32. With
    // 3/2 bytes per pixel, width 5 and padding 4, the line is 15 / 2 = 7, plus 4 = 11 bytes.
    const uint64_t numerator = bytesPerPixel & 0xFFFFFFFFu;
    const uint64_t denominator = bytesPerPixel >> 32;
    const uint64_t padding = GetAttribute<uint64_t>(BUFFER_INFO_XPADDING);
    const uint64_t width = GetWidth();
    // 64-bit arithmetic: a wide line of a multi-byte format does not wrap. The line length is
    // rounded down, and the producer's padding is added as it stands.
    return padding + (width * numerator) / denominator;
}

uint64_t CGenTLImage::GetByteCount() const
{
    // The size of the whole buffer, not the number of bytes filled, which is a separate command
    // (BUFFER_INFO_SIZE_FILLED).
    return GetAttribute<uint64_t>(BUFFER_INFO_SIZE);
}

void* CGenTLImage::GetContext() const
{
    return GetAttribute<void*>(BUFFER_INFO_USER_PTR);
}

uint64_t CGenTLImage::GetXOffset() const
{
    return GetAttribute<uint64_t>(BUFFER_INFO_XOFFSET);
}

uint64_t CGenTLImage::GetYOffset() const
{
    return GetAttribute<uint64_t>(BUFFER_INFO_YOFFSET);
}

uint64_t CGenTLImage::GetXPadding() const
{
    return GetAttribute<uint64_t>(BUFFER_INFO_XPADDING);
}

uint64_t CGenTLImage::GetYPadding() const
{
    return GetAttribute<uint64_t>(BUFFER_INFO_YPADDING);
}

uint64_t CGenTLImage::GetPixelFormatNamespace() const
{
    return GetAttribute<uint64_t>(BUFFER_INFO_PIXELFORMAT_NAMESPACE);
}
