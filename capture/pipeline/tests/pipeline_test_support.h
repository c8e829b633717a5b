// Helpers of the pipeline's image tests: images whose release is counted, observers that record,
// keep or block, and reports captured from any thread.
#pragma once

#include "ImageObserver.h"
#include "ReportError.h"
#include "consumer_test_support.h"

#include <KivoApi/CImage.h>
#include <KivoApi/CImagePtr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pipeline_test {

using Varnholt::KivoApi::CImage;
using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::CImagePtrImpl;
using Varnholt::KivoApi::IImage;

// A handle on a new image whose last release adds one to the counter.
inline CImagePtr CountedImage(std::atomic<int>& released, std::shared_ptr<CImage> image = nullptr)
{
    if (!image)
        image = std::make_shared<CImage>();
    IImage* raw = image.get();
    return CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(raw, [image, &released](IImage*) mutable {
        image.reset();
        ++released;
    })));
}

// Records the name of each Update in a shared log, and keeps the images when asked to.
class RecordingObserver : public IImageObserver {
public:
    RecordingObserver(std::string name, std::vector<std::string>& log, std::mutex& mutex)
        : m_name(std::move(name)), m_log(log), m_mutex(mutex)
    {
    }
    void Update(CImagePtr image) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(m_name);
        if (keep)
            kept.push_back(image);
    }
    bool keep = false;
    std::vector<CImagePtr> kept;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::mutex& m_mutex;
};

// Blocks in Update until released, telling when it entered.
class BlockingObserver : public IImageObserver {
public:
    void Update(CImagePtr) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        ++updates;
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool entered = false;
    std::atomic<int> updates{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Sends what reaches g_reportError, from any thread, to the consumer tests' collector, emptied first.
inline consumer_test::Reports& CaptureReports()
{
    g_reportError = &consumer_test::Reports::Report;
    consumer_test::Reports::Instance().Take();
    return consumer_test::Reports::Instance();
}

// Polls the condition for up to ten seconds.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a start that must fail says (an engine's or a stream's Start throws its reason); a start that
// succeeds fails the test and gives an empty text.
template <typename Startable>
std::string RefusedStartText(Startable& startable)
{
    try {
        startable.Start();
        ADD_FAILURE() << "the start should fail";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace pipeline_test
