// Histogram model: format check, unpacking, area-of-interest clamping and the calculation.
#include "HistogramModel.h"

#include "AnalysisFormats.h"

#include "app/ApplicationReporter.h"

#include "PixelFormat.h"
#include "ThrowSite.h"
#include "VHLExceptions.h"

#include <KivoApi/KivoPixelFormat.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

using namespace Varnholt;
using namespace Varnholt::KivoApi;

namespace {

// Turns the newest image of a source into per-plane counts and statistics. Update stores the
// arriving image under m_imageLock and marks a calculation as pending. OnCalculateHistogram then
// picks that image up, unpacks it if needed, clamps the area of interest and counts, holding the
// inherited recursive lock that the getters also take. Code that needs both locks takes the
// results lock first and m_imageLock second. Results stay in place until the next calculation, and
// HistoReady announces them.
constexpr uint32_t MaxResolution = 2147483647u;

void ThrowIfImageResolutionOutOfBounds(const IImage& image)
{
    // QRect works with int, so a side above 2147483647 could not survive the casts that the
    // clamping and SetSize rely on.
    if (image.GetWidth() > MaxResolution || image.GetHeight() > MaxResolution)
        VHL_THROW_AT(OutOfRangeException, "CHistogramModel::ThrowIfImageResolutionOutOfBounds",
                     "Image resolution exceeds maximum resolution of [" + std::to_string(MaxResolution) +
                         ", " + std::to_string(MaxResolution) + "]");
}

// A direction that leaves the image is reset to the whole image, not cut to the edge.
bool ClipAoiToImage(const IImage& image, QRect& aoi)
{
    // Sums are formed in 64 bits so that a start plus a length near the int limit cannot wrap and
    // pass the bounds tests.
    const int64_t w = image.GetWidth();
    const int64_t h = image.GetHeight();
    bool changed = false;
    // setLeft moves only the left edge and keeps the right one: left -10 with width 110 becomes
    // left 0 with width 100.
    if (aoi.left() < 0) {
        aoi.setLeft(0);
        changed = true;
    }
    if (aoi.top() < 0) {
        aoi.setTop(0);
        changed = true;
    }
    // The - 1 is needed because QRect's bottom and right are inclusive: top 0 and height 480 give
    // bottom 479.
    if (aoi.height() < 0) {
        aoi.setBottom(static_cast<int>(aoi.top() + h - 1));
        changed = true;
    }
    if (aoi.width() < 0) {
        aoi.setRight(static_cast<int>(aoi.left() + w - 1));
        changed = true;
    }
    // This also catches a start that the step above left in place: for w = 640, left 10 with a
    // negative width first gets right 649, then 10 + 640 exceeds 640 and the range becomes 0 to
    // 639.
    if (w < int64_t(aoi.left()) + aoi.width() || aoi.width() == 0) {
        aoi.setLeft(0);
        aoi.setRight(static_cast<int>(w - 1));
        changed = true;
    }
    if (h < int64_t(aoi.top()) + aoi.height() || aoi.height() == 0) {
        aoi.setTop(0);
        aoi.setBottom(static_cast<int>(h - 1));
        changed = true;
    }
    return changed;
}

} // namespace

CHistogramModel::CHistogramModel(std::string name, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_conversionBuffer(std::make_shared<CImage>())
{
    // ImageNotSupported carries a CQualifiedError by value, and Qt can queue a custom type to
    // another thread only once its metatype is registered.
    RegisterQualifiedErrorMetaType();
}

CHistogramModel::~CHistogramModel() = default;

void CHistogramModel::Update(CImagePtr image)
{
    // Only m_imageLock is taken here, so the delivering thread does not have to wait for the
    // counting, which runs under the results lock.
    std::lock_guard<std::mutex> lock(m_imageLock);
    m_newestImage = image;
    emit AoiHistoStyle(
        QRect(0, 0, static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight())));
    m_calculationPending = true;
}

void CHistogramModel::SetAoi(const QRect& aoi)
{
    // Calculate calls this method with the results lock already held, which works only because
    // that mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(*this);
    // m_aoiSet makes ClampAoi announce a new rectangle even if it needs no correction; setting the
    // same rectangle again raises no extra signal but still requests a calculation.
    if (aoi != m_aoi) {
        m_aoi = aoi;
        m_aoiSet = true;
    }
    ClampAoi();
    m_calculationPending = true;
}

// The flag is atomic, so no lock is needed. It makes the next OnCalculateHistogram count the
// current image again even if no new one has arrived.
void CHistogramModel::RequestCalculation()
{
    m_calculationPending = true;
}

bool CHistogramModel::ClampAoi()
{
    // Without an image there is nothing to clamp against; m_aoiSet stays set, so the rectangle is
    // announced at the first clamp that has an image.
    if (!m_currentImage)
        return false;
    ThrowIfImageResolutionOutOfBounds(*m_currentImage.get());
    const bool changed = ClipAoiToImage(*m_currentImage.get(), m_aoi);
    if (m_aoiSet || changed) {
        m_aoiSet = false;
        emit AoiChanged(m_aoi);
    }
    return changed;
}

bool CHistogramModel::IsColorFormatSupported(PixelFormat format)
{
    return IsAnalysisColorFormat(format);
}

void CHistogramModel::OnCalculateHistogram()
{
    // The lock is declared outside the try block, so an exception from Calculate is reported with
    // it still held. When Calculate has released it itself, the unique_lock knows and does not
    // unlock twice.
    std::unique_lock<std::recursive_mutex> results(*this);
    try {
        if (Calculate(results)) {
            // HistoReady goes out after the results lock is released.
            results.unlock();
            emit HistoReady();
        }
        return;
    } catch (const CQualifiedError& error) {
        ReportError(error);
    } catch (const std::exception& e) {
        ReportError(CQualifiedError("Error calculating Histogram", e.what(), ErrorSeverity::Error, m_name));
    } catch (...) {
        ReportError(
            CQualifiedError("Error calculating Histogram", "Unknown Error.", ErrorSeverity::Error, m_name));
    }
}

// Runs under the results lock; true when new results can be read.
bool CHistogramModel::Calculate(std::unique_lock<std::recursive_mutex>& results)
{
    std::unique_lock<std::mutex> image(m_imageLock);
    if (m_currentImage && m_newestImage &&
        (m_currentImage->GetWidth() != m_newestImage->GetWidth() ||
         m_currentImage->GetHeight() != m_newestImage->GetHeight()))
        SetAoi(QRect());
    m_currentImage = m_newestImage;
    // The pending flag is taken with the image, under the lock Update sets it under: an image that
    // arrives while this one is calculated stays pending for the next tick.
    const bool pending = m_currentImage && m_calculationPending.exchange(false);
    // Must come before the conversion below, which locks the same non-recursive mutex again and
    // would otherwise deadlock. If there was no image, the && above left the pending flag set for
    // a later tick.
    image.unlock();
    if (!pending)
        return false;

    PixelFormat format = static_cast<PixelFormat>(m_currentImage->GetPixelFormat());
    if (!IsAnalysisFormatAccepted(format)) {
        CQualifiedError error("Unable to calculate Histogram",
                              std::string("Current image pixel format (") + CPixelFormat::GetDesc(format) +
                                  ") cannot be processed by histogram.",
                              ErrorSeverity::Warning, m_name);
        // Released before the signal so that directly connected slots do not run under the results
        // lock; returning false keeps the caller from unlocking again.
        results.unlock();
        emit ImageNotSupported(error);
        return false;
    }
    // Read before the new bit depth is applied, so that the comparison further down can tell
    // whether the bin indices must be rebuilt.
    const int previousBinCount = m_histogram.GetBinCount();
    const PixelFormat unpacked = UnpackedPixelFormat(format);
    if (unpacked == format) {
        m_histogram.SetData(m_currentImage->GetData());
    } else {
        std::lock_guard<std::mutex> lock(m_imageLock);
        m_conversionBuffer->Convert(*m_currentImage.get(), static_cast<KivoPixelFormat>(unpacked),
                                    PixelFormatConversionAlgorithm(0));
        m_histogram.SetData(m_conversionBuffer->GetData());
        // From here on the format must describe the data being counted, which is the unpacked
        // copy, or the bit depth and plane count would not match it.
        format = unpacked;
    }
    m_histogram.SetSize(static_cast<int>(m_currentImage->GetWidth()),
                        static_cast<int>(m_currentImage->GetHeight()));
    const uint32_t bits = CPixelFormat::GetBitsPerComponent(format);
    // The range test comes before the cast because uint8_t wraps: 264 bits would arrive as 8 and
    // look valid.
    if (bits > 255 || !m_histogram.SetBitDepth(static_cast<uint8_t>(bits)))
        VHL_THROW_AT(NotSupportedException, "CHistogramModel::OnCalculateHistogram",
                     "Bit depth not supported: " + std::to_string(bits));
    const uint32_t planes = CPixelFormat::GetComponentCount(format);
    if (planes > 255 || !m_histogram.SetPlaneCount(static_cast<uint8_t>(planes)))
        VHL_THROW_AT(NotSupportedException, "CHistogramModel::OnCalculateHistogram",
                     "Plane count not supported: " + std::to_string(planes));
    m_histogram.SetShift(0);
    if (m_histogram.GetBinCount() != previousBinCount) {
        m_bins.resize(static_cast<size_t>(m_histogram.GetBinCount()));
        for (size_t i = 0; i < m_bins.size(); ++i)
            m_bins[i] = static_cast<int>(i);
    }
    // True only if the rectangle had to be altered, so the user is told about corrections but not
    // about an area that already fits.
    if (ClampAoi()) {
        std::ostringstream details;
        details << "ROI updated to: [" << m_aoi.left() << ", " << m_aoi.top() << ", " << m_aoi.width() << ", "
                << m_aoi.height() << "].";
        ReportError(CQualifiedError("Histogram ROI automatically updated.", details.str(),
                                    ErrorSeverity::Information, m_name));
    }
    // ClampAoi has left no negative start or size, so the casts to unsigned keep the values.
    m_histogram.Calculate(static_cast<uint32_t>(m_aoi.left()), static_cast<uint32_t>(m_aoi.top()),
                          static_cast<uint32_t>(m_aoi.width()), static_cast<uint32_t>(m_aoi.height()));
    return true;
}

// Valid indices run from 0 to the plane count minus 1. The getter passes its own name so that the
// exception points to it.
void CHistogramModel::CheckPlane(uint8_t plane, const char* function)
{
    if (plane >= m_histogram.GetPlaneCount())
        VHL_THROW_AT(RuntimeException, function,
                     "Invalid plane index requested in Histogram: " + std::to_string(plane));
}

int CHistogramModel::GetPlaneCount()
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    return m_histogram.GetPlaneCount();
}

// The bin indices are the same for all planes; the plane is only checked. The returned reference
// outlives the lock taken here, so the caller must hold the model's lock while reading it.
const std::vector<int>& CHistogramModel::GetBins(uint8_t plane)
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    CheckPlane(plane, "CHistogramModel::GetBins");
    return m_bins;
}

const std::vector<uint32_t>& CHistogramModel::GetValues(uint8_t plane)
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    CheckPlane(plane, "CHistogramModel::GetValues");
    return m_histogram.GetPlane(plane);
}

const ColorComponentInfo& CHistogramModel::GetInfo(uint8_t plane)
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    CheckPlane(plane, "CHistogramModel::GetInfo");
    // Looks the plane up in the image's own pixel format, even when the counting ran on an
    // unpacked copy.
    return GetColorComponentInfo(static_cast<PixelFormat>(m_currentImage->GetPixelFormat()), plane);
}

HistoStatistics CHistogramModel::GetStatistics(uint8_t plane)
{
    // One lock spans all five reads, so the values belong to the same calculation, and the
    // returned copy can be used after the lock is gone.
    std::lock_guard<std::recursive_mutex> lock(*this);
    CheckPlane(plane, "CHistogramModel::GetStatistics");
    HistoStatistics statistics;
    statistics.minimum = m_histogram.GetMin(plane);
    statistics.maximum = m_histogram.GetMax(plane);
    statistics.mean = m_histogram.GetMean(plane);
    statistics.variance = m_histogram.GetVariance(plane);
    statistics.standardDeviation = m_histogram.GetStandardDeviation(plane);
    return statistics;
}
