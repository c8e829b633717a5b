// The conversion stage: the pending image, the thread that converts and publishes it, and the
// conversion decision.
#include "ImageConversion.h"

#include "ImageConverter.h"
#include "PixelFormatHelpers.h"
#include "ReportError.h"
#include "ThrowSite.h"

#include <Base/GCBase.h>
#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace Varnholt::KivoApi;

namespace {

// Longest time the thread sleeps before it looks at its conditions again, even when no
// notification arrives.
constexpr auto kWait = std::chrono::milliseconds(30);

} // namespace

// Hands the newest image from the caller of Update to one worker thread, through a single slot
// guarded by a mutex. Update fills the slot and wakes the thread; ThreadLoop empties it, converts
// the image if ShouldConvert asks for it, and notifies the owner's observers after unlocking.
// SetEnable gates only the taking: images still reach the slot while disabled. The destructor ends
// the loop and joins, so the owner outlives each use the thread makes of it.
class CImageConversion::CImpl {
public:
    CImpl(CImageConversion& owner, const std::string& name) : m_name(name), m_owner(owner)
    {
        // Started in the body, not in the initializer list, so that every member ThreadLoop uses
        // is already constructed.
        m_thread = std::thread([this] { ThreadLoop(); });
    }
    ~CImpl()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex so that the change cannot fall between the thread's test of its
            // predicate and its sleep, where the notification would be missed.
            m_running = false;
        }
        m_condition.notify_all();
        // Waits for a conversion or notification in progress; an image still in the slot is
        // dropped. The stage must therefore not be destroyed on its own thread, which cannot join
        // itself.
        m_thread.join();
    }

    void Update(CImagePtr image)
    {
        CImagePtr replaced; // released after the lock: its deleter may give a buffer back
        std::unique_lock<std::mutex> lock(m_mutex);
        // If images 2 and 3 arrive while image 1 is being published, 3 replaces 2 here and 2 is
        // never converted.
        replaced = m_pending;
        m_pending = image;
        // An invalid pointer empties the slot and wakes nobody. The lock is dropped before
        // notifying so that the woken thread does not block on it at once.
        if (m_enabled && m_pending.IsValid()) {
            lock.unlock();
            m_condition.notify_all();
        }
    }

    void SetEnable(bool enable)
    {
        CImagePtr pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Disabling keeps the waiting image, and one already taken by the thread may still be
            // published after this returns.
            m_enabled = enable;
            if (enable)
                pending = m_pending;
        }
        // Called outside the block above because Update locks the same mutex, which is not
        // recursive.
        if (enable)
            Update(pending);
    }

    const std::string m_name;

private:
    void ThreadLoop()
    {
        try {
            while (m_running) {
                CImagePtr result;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    // False after 30 ms without work, which just goes round the loop again. The
                    // second test matters because a stop also satisfies the predicate, and then no
                    // image may be taken.
                    if (!m_condition.wait_for(
                            lock, kWait,
                            [this] { return !m_running || (m_enabled && m_pending.IsValid()); }) ||
                        !m_running)
                        continue;
                    // The mutex stays held during the conversion, so an Update arriving meanwhile
                    // waits for it to finish.
                    result = Process(m_pending);
                    // Empties the slot; otherwise the predicate would hold again and the same
                    // image would be published twice.
                    m_pending.Release();
                }
                // Outside the lock, so that a slow observer does not hold up Update and one that
                // calls back into the stage does not deadlock.
                m_owner.Notify(result);
            }
        } catch (const CQualifiedError&) {
            ReportThreadEnd();
        } catch (const std::exception&) {
            ReportThreadEnd();
        } catch (const GenICam::GenericException&) {
            ReportThreadEnd();
        } catch (...) {
            ReportQualifiedError(CQualifiedError("Image Converter returned unexpectedly", "Unknown error",
                                                 ErrorSeverity::Error, m_name));
        }
    }

    // Inside a catch block: the thread ends after this one report.
    void ReportThreadEnd() const
    {
        ReportQualifiedError(
            QualifyCurrentException("Image Converter thread returned unexpectedly", "", m_name));
    }

    // Under the mutex: the image itself, or a new image in the format the decision names.
    CImagePtr Process(const CImagePtr& image)
    {
        PixelFormat target = 0;
        if (!ShouldConvert(image->GetPixelFormat(), target))
            return image;
        auto converted = std::make_shared<CImage>();
        // Set for each image, since the converter is reused and the previous image may have needed
        // another target.
        m_converter.SetTargetPixelFormat(target);
        m_converter.Convert(*converted, static_cast<const IImage&>(image));
        return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(std::move(converted))));
    }

    CImageConversion& m_owner;
    CImageConverter m_converter;
    // Atomic because the loop condition reads it without the mutex.
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_enabled{true};
    std::mutex m_mutex;
    std::condition_variable m_condition;
    CImagePtr m_pending;
    std::thread m_thread;
};

CImageConversion::CImageConversion(const std::string& name) : m_d(std::make_unique<CImpl>(*this, name)) {}

CImageConversion::~CImageConversion()
{
    // The thread ends before the observer list it publishes to goes.
    m_d.reset();
}

void CImageConversion::Update(CImagePtr image)
{
    // Failures are reported here and do not reach whoever delivers the image.
    try {
        m_d->Update(image);
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Image Conversion error updating image", "Unknown Error.", m_d->m_name));
    }
}

void CImageConversion::SetEnable(bool enable)
{
    // A slot may be called from Qt's event dispatch, which exceptions must not cross.
    try {
        m_d->SetEnable(enable);
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Error disabling Image Conversion", "Unknown Error.", m_d->m_name));
    }
}

// Looks the format up in two fixed tables, each built once on first use. `target` is written only
// when the result is true. For example, BayerRG8 gives true with BGR8, while Mono12p gives false
// and leaves `target` alone.
bool CImageConversion::ShouldConvert(PixelFormat format, PixelFormat& target)
{
    static const std::map<PixelFormat, PixelFormat> converted = [] {
        std::map<PixelFormat, PixelFormat> m;
        for (PixelFormat f : std::initializer_list<PixelFormat>{
                 BayerGR8,  BayerRG8,  BayerGB8,  BayerBG8,  BayerGR10, BayerRG10, BayerGB10,
                 BayerBG10, BayerGR12, BayerRG12, BayerGB12, BayerBG12, BayerGR14, BayerRG14,
                 BayerGB14, BayerBG14, BayerGR16, BayerRG16, BayerGB16, BayerBG16, YUV422_8})
            m[f] = BGR8;
        // Packed Bayer is only unpacked, not turned into colour: each image goes through one
        // conversion, so observers receive it as Bayer.
        for (PixelFormat f : std::initializer_list<PixelFormat>{
                 BayerGR10p, BayerRG10p, BayerGB10p, BayerBG10p, BayerGR12p, BayerRG12p, BayerGB12p,
                 BayerBG12p, BayerGR14p, BayerRG14p, BayerGB14p, BayerBG14p})
            m[f] = UnpackedPixelFormat(f);
        return m;
    }();
    // Used as a set: only the presence of a key counts, not its value.
    static const std::map<PixelFormat, bool> unchanged = [] {
        std::map<PixelFormat, bool> m;
        for (PixelFormat f : std::initializer_list<PixelFormat>{Mono8,
                                                                Mono10,
                                                                Mono10p,
                                                                Mono12,
                                                                Mono12p,
                                                                Mono14,
                                                                Mono14p,
                                                                Mono16,
                                                                xRGB8,
                                                                RGB8,
                                                                BGR8,
                                                                RGB10,
                                                                BGR10,
                                                                RGB12,
                                                                BGR12,
                                                                RGB14,
                                                                BGR14,
                                                                RGB16,
                                                                BGR16,
                                                                RGBa8,
                                                                BGRa8,
                                                                RGBa10,
                                                                PixelFormats::BGRa10,
                                                                RGBa12,
                                                                PixelFormats::BGRa12,
                                                                RGBa14,
                                                                PixelFormats::BGRa14,
                                                                RGBa16,
                                                                PixelFormats::BGRa16})
            m[f] = true;
        return m;
    }();
    if (format == 0)
        VHL_THROW_AT(InvalidParameterException, "CImageConversion::ShouldConvert", "Unknown pixel format.");
    auto it = converted.find(format);
    if (it != converted.end()) {
        target = it->second;
        return true;
    }
    if (unchanged.count(format))
        return false;
    // A format in neither table is refused, not passed through. Thrown from Process, this ends the
    // conversion thread, so a newly supported format must be entered in one of the tables.
    VHL_THROW_AT(InvalidParameterException, "CImageConversion::ShouldConvert",
                 "Internal error, does not know whether or not to convert pixel format.");
}
