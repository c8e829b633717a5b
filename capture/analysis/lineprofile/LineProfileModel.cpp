// Line profile model: hand-over of the newest image, segment validation and the extraction.
#include "LineProfileModel.h"

#include "AnalysisFormats.h"
#include "app/ApplicationReporter.h"

#include "ExceptionSource.h"
#include "PixelFormat.h"
#include "VHLExceptions.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <memory>
#include <optional>

using namespace Varnholt;
using namespace Varnholt::KivoApi;

namespace {

// Passes images from a delivering thread to a periodic extraction. Update stores the newest image
// under m_handOverLock and raises m_newImage; Calculate takes both under the model lock, checks
// the segment against the image, extracts the profile and signals the result. A changed segment
// raises the same flag, so an unchanged image is extracted again. Where both locks are needed, the
// model lock is taken first.
constexpr uint32_t MaxResolution = 2147483647u;

// The model's failures name its own source file, as its users know it.
template <typename Exception>
[[noreturn]] void Throw(const char* function, int line, const char* type, const std::string& message)
{
    throw CExceptionSource(function, "LineProfileModel", line, type).Create<Exception>(message);
}

} // namespace

CLineProfileModel::CLineProfileModel(std::string name, QObject* parent)
    : QObject(parent), m_name(std::move(name))
{
    RegisterQualifiedErrorMetaType();
    // The segment signals carry the length under this name, also through queued connections.
    qRegisterMetaType<uint32_t>("uint32_t");
}

CLineProfileModel::~CLineProfileModel() = default;

// Takes only the hand-over lock, so a delivery waits for the short take-over in CalculateLocked
// but not for an extraction.
void CLineProfileModel::Update(CImagePtr image)
{
    std::lock_guard<std::mutex> lock(m_handOverLock);
    const auto format = static_cast<PixelFormat>(image->GetPixelFormat());
    const PixelFormat unpacked = UnpackedPixelFormat(format);
    if (unpacked == format) {
        m_pendingImage = image;
    } else {
        std::shared_ptr<CImage> converted = m_conversionImages.Get();
        converted->Convert(*image.get(), static_cast<KivoPixelFormat>(unpacked),
                           PixelFormatConversionAlgorithm(0));
        m_pendingImage = CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(converted)));
    }
    // Height travels in x and width in y: a 1920 x 1080 image gives QPoint(1080, 1920). The
    // hand-over lock is still held here and is not recursive, so a directly connected slot must
    // not call Update.
    emit ImageDimentions(
        QPoint(static_cast<int>(m_pendingImage->GetHeight()), static_cast<int>(m_pendingImage->GetWidth())));
    m_newImage = true;
}

// Turns exceptions from a calculation into reported errors, so they do not travel on into the
// caller. An error that is already qualified is reported unchanged; others are wrapped with
// m_name.
void CLineProfileModel::Calculate()
{
    try {
        CalculateLocked();
    } catch (const CQualifiedError& error) {
        ReportError(error);
    } catch (const std::exception& e) {
        ReportError(
            CQualifiedError("Error calculating Line Profile", e.what(), ErrorSeverity::Error, m_name));
    } catch (...) {
        ReportError(CQualifiedError("Error calculating Line Profile", "Unknown Error.", ErrorSeverity::Error,
                                    m_name));
    }
}

void CLineProfileModel::CalculateLocked()
{
    // The mutex has to be recursive: SetImage, setRoi and ValidateRoi lock it again on this same
    // thread.
    std::unique_lock<std::recursive_mutex> model(*this);
    bool newImage = false;
    {
        std::lock_guard<std::mutex> handOver(m_handOverLock);
        m_workingImage = m_pendingImage;
        if (m_workingImage) {
            const uint32_t width = m_workingImage->GetWidth();
            const uint32_t height = m_workingImage->GetHeight();
            // m_haveTaken keeps the first image from counting as a size change against the initial
            // 0 x 0.
            const bool resized = m_haveTaken && (width != m_takenWidth || height != m_takenHeight);
            m_haveTaken = true;
            m_takenWidth = width;
            m_takenHeight = height;
            if (resized) {
                // The operator's segment belongs to the old size: a whole row or column replaces it.
                SetImage(m_workingImage);
                // Going from 640 x 480 to 800 x 600 gives length 800 in row mode and 600 in column
                // mode. SetImage comes first so that the new segment is checked against the new
                // image.
                setRoi(m_rowMode ? width : height, QPoint(0, 0));
            }
            // The flag is taken with the image it announces: an image handed over from here on sets
            // it again for the next tick.
            newImage = m_newImage.exchange(false);
        }
    }
    // With the flag down the last profile stays as it is and nothing is signalled.
    if (!m_workingImage || !newImage)
        return;

    std::optional<CQualifiedError> refusal;
    // While this is set, ValidateRoi leaves m_newImage alone; otherwise a repaired segment would
    // trigger a second extraction of the same image.
    m_calculating = true;
    try {
        const auto format = static_cast<PixelFormat>(m_workingImage->GetPixelFormat());
        SetImage(m_workingImage);
        // A refused format is no exception: the flag stays consumed, so the warning is not
        // repeated on each tick for the same image.
        if (!IsAnalysisFormatAccepted(format)) {
            refusal =
                CQualifiedError("Unable to calculate Line Profile",
                                std::string("Current image pixel format (") + CPixelFormat::GetDesc(format) +
                                    ") cannot be processed by Line Profile.",
                                ErrorSeverity::Warning, m_name);
        } else {
            // For a valid segment this returns at once, as the values are unchanged. An invalid
            // one, such as the initial length 0, goes on to ValidateRoi.
            setRoi(m_length, m_start);
            // A segment applied before this image (before any image at all, or while another of the
            // same size was shown) is checked against the image it is extracted from.
            if (!SegmentFitsWorkingImage())
                ValidateRoi();
            m_profile.Extract(m_rowMode);
        }
    } catch (...) {
        m_calculating = false;
        // Tried again on the next tick.
        m_newImage = true;
        throw;
    }
    m_calculating = false;
    // Released before the signals, so that directly connected slots do not run under the lock
    // taken here.
    model.unlock();
    if (refusal)
        emit ImageNotSupported(*refusal);
    emit LineProfileReady();
}

// Reads the segment back from m_profile, the copy that Extract works on, rather than from m_length
// and m_start.
bool CLineProfileModel::SegmentFitsWorkingImage() const
{
    uint32_t length = 0;
    int32_t x = 0;
    int32_t y = 0;
    m_profile.GetRoi(length, x, y);
    const int64_t width = m_workingImage->GetWidth();
    const int64_t height = m_workingImage->GetHeight();
    if (length == 0 || x < 0 || y < 0 || x >= width || y >= height)
        return false;
    // The sum is formed in 64 bits so that it cannot wrap. With width 640, start 600 and length 40
    // end at 640 and fit; length 41 does not.
    return m_rowMode ? int64_t(x) + length <= width : int64_t(y) + length <= height;
}

// An unchanged valid segment returns without a signal. An invalid one is processed even when
// repeated, so the entry is checked and answered again.
void CLineProfileModel::setRoi(uint32_t length, const QPoint& start)
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    const bool invalid = length == 0 || start.x() < 0 || start.y() < 0;
    if (!invalid && length == m_length && start == m_start)
        return;
    m_length = length;
    m_start = start;
    m_profile.SetRoi(length, start.x(), start.y());
    ValidateRoi();
}

void CLineProfileModel::ValidateRoi()
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    if (!m_workingImage)
        return;
    ThrowIfImageResolutionOutOfBounds(*m_workingImage.get());
    // Inside a calculation the repaired segment is extracted at once: nothing is due on the next tick.
    if (!m_calculating)
        m_newImage = true;
    // Both checks run before their results are combined, so a bad position does not skip the
    // length check. The segment is then read back, which keeps m_length and m_start equal to what
    // the profile holds.
    const bool position = m_profile.CheckPosition();
    const bool length = m_rowMode ? m_profile.CheckRowLength() : m_profile.CheckColumnLength();
    int32_t x = 0;
    int32_t y = 0;
    m_profile.GetRoi(m_length, x, y);
    m_start = QPoint(x, y);
    if (position && length)
        emit RoiChanged(m_length, m_start);
    else
        emit IncorrectRoi(m_length, m_start);
}

// Changes the direction only. The segment is neither checked nor extracted until ValidateRoi or
// RequestUpdate follows.
void CLineProfileModel::SetRowMode(bool rowMode)
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    m_rowMode = rowMode;
}

// Makes the next Calculate extract the current image again. The flag is atomic, so no lock is
// needed.
void CLineProfileModel::RequestUpdate()
{
    m_newImage = true;
}

void CLineProfileModel::SetImage(CImagePtr image)
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    m_workingImage = image;
    m_profile.SetImage(image);
    m_profile.CheckBitsPerComponent();
    m_profile.CheckComponentCount();
}

// The lock ends on return but the reference lives on, so the caller holds the model lock itself
// while reading the planes.
const CLineProfile::Planes& CLineProfileModel::GetProfile()
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    return m_profile.GetProfile();
}

LineProfileStatistics CLineProfileModel::GetStatistics(uint8_t plane)
{
    // One lock spans the five reads, so they belong to the same extraction.
    std::lock_guard<std::recursive_mutex> lock(*this);
    LineProfileStatistics statistics;
    statistics.minimum = m_profile.GetMin(plane);
    statistics.maximum = m_profile.GetMax(plane);
    statistics.variance = m_profile.GetVariance(plane);
    statistics.standardDeviation = m_profile.GetStandardDeviation(plane);
    statistics.mean = m_profile.GetMean(plane);
    return statistics;
}

const ColorComponentInfo& CLineProfileModel::GetInfo(uint8_t plane)
{
    std::lock_guard<std::recursive_mutex> lock(*this);
    if (m_workingImage) {
        const auto format = static_cast<PixelFormat>(m_workingImage->GetPixelFormat());
        // Planes count from 0: with three components, 0 to 2 are valid and 3 throws, as does a
        // call before any image was taken.
        if (plane < CPixelFormat::GetComponentCount(format))
            return GetColorComponentInfo(format, plane);
    }
    Throw<RuntimeException>("CLineProfileModel::GetInfo", __LINE__, "RuntimeException",
                            "Invalid plane index requested in Line Profile: " + std::to_string(plane));
}

void CLineProfileModel::ThrowIfImageResolutionOutOfBounds(const IImage& image)
{
    // A side of 2147483647 still passes and 2147483648 throws, since it would no longer fit the
    // signed coordinates of QPoint.
    if (image.GetWidth() > MaxResolution || image.GetHeight() > MaxResolution)
        Throw<OutOfRangeException>(
            "CLineProfileModel::ThrowIfImageResolutionOutOfBounds", __LINE__, "OutOfRangeException",
            "Image resolution exceeds maximum resolution of [" + std::to_string(MaxResolution) + ", " +
                std::to_string(MaxResolution) + "]");
}
