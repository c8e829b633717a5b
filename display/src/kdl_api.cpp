// The display library's exported functions: checks, the common failure frame and last errors.
#include "display.h"
#include "display_window.h"
#include "graphics_factory.h"
#include "kdl_image.h"
#include "kdl_library.h"

#include <VHLExceptions.h>
#include <kdl.h>

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

using namespace Varnholt;
using namespace Varnholt::KDL;

namespace {

// Runs an export's body: what it raises becomes the status variable and the thread's last error.
template <typename Body> etKDLStat guarded(etKDLStat defaultStatus, const char* unknownText, Body body)
{
    // The body gets this variable by reference. It starts as the code for failures that name none
    // of their own, such as an exception out of CDisplay, and KDL_CHECK replaces it just before it
    // throws.
    etKDLStat status = defaultStatus;
    try {
        body(status);
        // Success does not look at status: KDL_TryLock sets KDL_ERROR_FAILED ahead of locking, and
        // KDL_OK still comes back when nothing is thrown. The last error of an earlier call is not
        // touched.
        return KDL_OK;
    } catch (const std::exception& e) {
        StoreLastError(status, e.what());
    } catch (...) {
        // Exceptions that do not derive from std::exception carry no text to read, so the fixed
        // one is stored.
        StoreLastError(status, unknownText);
    }
    return status;
}

template <typename Body> etKDLStat guarded(etKDLStat defaultStatus, Body body)
{
    return guarded(defaultStatus, "Unknown error.", body);
}

// Needs a variable named status in scope: it is set first, then the throw leaves the body and
// guarded returns it. The do-while makes the macro one statement, so it can stand under an if
// without braces, as in KDL_DisplayDestroy.
#define KDL_CHECK(condition, code, message, function)                                                        \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            status = (code);                                                                                 \
            throw RuntimeException((message), (function), __FILE__, __LINE__);                               \
        }                                                                                                    \
    } while (0)

bool initialised()
{
    // The context is the one sign that the library is ready: KDL_InitLib stores it and
    // KDL_CloseLib takes it away.
    return Library().context != nullptr;
}

// Belongs inside a guarded body, whose status it sets through the reference before throwing. A
// null handle gives KDL_ERROR_BAD_HANDLE; a display not yet initialised gives
// KDL_ERROR_NOT_INITIALIZED.
CDisplay* ValidateDisplayHandle(etKDLStat& status, KDL_DISPLAY_HANDLE display)
{
    KDL_CHECK(display, KDL_ERROR_BAD_HANDLE, "Invalid handle to display.", "ValidateDisplayHandle");
    auto* d = static_cast<CDisplay*>(display);
    KDL_CHECK(d->IsInitialised(), KDL_ERROR_NOT_INITIALIZED, "Display object is not initialized.",
              "ValidateDisplayHandle");
    return d;
}

} // namespace

extern "C" {

etKDLStat KDL_InitLib(uint32_t graphicsLibrary)
{
    return guarded(KDL_ERROR_INIT, [&](etKDLStat& status) {
        // Stands outside the inner try: a second call is refused here without the catch below
        // dropping the context in use.
        KDL_CHECK(!initialised(), KDL_ERROR_INIT, "Library already initialized.", "KDL_InitLib");
        try {
            Library().context = CreateGraphicsContext(graphicsLibrary);
            // The && registers the window class only once there is a context. If either fails, the
            // throw goes through the catch, which drops the context.
            KDL_CHECK(Library().context && RegisterDisplayWindowClass(), KDL_ERROR_INIT,
                      "Failed to initialize library.", "KDL_InitLib");
        } catch (...) {
            // A library that failed to initialise keeps no context: it stays uninitialised.
            Library().context.reset();
            throw;
        }
    });
}

etKDLStat KDL_CloseLib(void)
{
    return guarded(KDL_ERROR_CLOSE, [&](etKDLStat&) {
        UnregisterDisplayWindowClass();
        // Moving the context out empties the library's pointer first, so initialised() already
        // returns false while this reference is let go at the end of the body.
        std::shared_ptr<IGraphicsContext> context = std::move(Library().context);
        Library().context.reset();
    });
}

etKDLStat KDL_LibInfo(uint32_t* graphicsType)
{
    // Before KDL_InitLib, or with a null pointer, the call still returns KDL_OK and leaves the
    // caller's variable as it was.
    if (graphicsType && Library().context)
        *graphicsType = Library().context->GetType();
    return KDL_OK;
}

etKDLStat KDL_GetLastError(etKDLStat* status, char* text, uint64_t* size)
{
    // Without a status pointer nothing can be reported: nothing changes.
    if (!status)
        return KDL_ERROR_BAD_POINTER;
    return guarded(KDL_ERROR_FAILED, [&](etKDLStat&) {
        LastErrorRecord& record = ThreadLastError();
        if (!size)
            throw std::runtime_error("Null pointer for size of error string.");
        // Counts the closing zero: "Invalid pointer." has 16 characters and needs 17 bytes. A call
        // with a null text returns this size, so that a second call can bring a buffer large
        // enough.
        const uint64_t needed = record.message.size() + 1;
        if (!text) {
            *size = needed;
        } else {
            // Refused before anything is written: *size and *status keep their values.
            if (*size < needed)
                throw std::runtime_error("Buffer too small to contain error string.");
            std::memcpy(text, record.message.c_str(), needed);
            *size = needed;
        }
        *status = record.status;
    });
}

etKDLStat KDL_DisplayCreate(KDL_DISPLAY_HANDLE* display)
{
    return guarded(KDL_ERROR_CREATE, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.", "KDL_DisplayCreate");
        KDL_CHECK(display, KDL_ERROR_BAD_POINTER, "Invalid pointer.", "KDL_DisplayCreate");
        *display = nullptr;
        // Held by a unique_ptr until the count is raised. A constructor that throws leaves
        // *display null and the count unchanged.
        auto made = std::make_unique<CDisplay>(Library().context);
        ++Library().displays;
        *display = made.release();
    });
}

etKDLStat KDL_DisplayDestroy(KDL_DISPLAY_HANDLE* display)
{
    return guarded(KDL_ERROR_DESTROY, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.", "KDL_DisplayDestroy");
        KDL_CHECK(display && *display, KDL_ERROR_BAD_POINTER, "Invalid pointer.", "KDL_DisplayDestroy");
        // Keeps the count from dropping below zero at the end.
        KDL_CHECK(Library().displays > 0, KDL_ERROR_DESTROY, "Failed to destroy display.",
                  "KDL_DisplayDestroy");
        // Refused before anything is stopped: the display stays whole and usable.
        if (const char* refusal = static_cast<CDisplay*>(*display)->DestroyRefusal())
            KDL_CHECK(false, KDL_ERROR_DESTROY, refusal, "KDL_DisplayDestroy");
        // The destructor asks the processing thread to stop, wakes it and joins it: the window
        // layer never makes that thread wait for the caller's thread, so nothing is pumped here.
        std::unique_ptr<CDisplay> owned(static_cast<CDisplay*>(*display));
        // Destroyed first, so the display has stopped before the caller's handle is cleared and
        // the count goes down.
        owned.reset();
        *display = nullptr;
        --Library().displays;
    });
}

etKDLStat KDL_DisplayInit(KDL_DISPLAY_HANDLE display)
{
    return guarded(KDL_ERROR_INIT, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.", "KDL_DisplayInit");
        KDL_CHECK(display, KDL_ERROR_BAD_HANDLE, "Invalid handle to display.", "KDL_DisplayInit");
        // Runs without an IsInitialised() check, as this is the call that initialises the display;
        // KDL_DisplayImageSet, KDL_TryLock and KDL_Unlock refuse it until then.
        static_cast<CDisplay*>(display)->Init();
    });
}

etKDLStat KDL_DisplayImageSet(KDL_DISPLAY_HANDLE display, KDL_IMAGE_HANDLE image, KDL_IMAGE_HANDLE* previous)
{
    return guarded(KDL_ERROR_FAILED, [&](etKDLStat& status) {
        // These checks come before *previous is written, so a call with a bad handle leaves it
        // unchanged.
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.",
                  "KDL_DisplayImageSet");
        KDL_CHECK(display, KDL_ERROR_BAD_HANDLE, "Invalid handle to display.", "KDL_DisplayImageSet");
        auto* d = static_cast<CDisplay*>(display);
        KDL_CHECK(d->IsInitialised(), KDL_ERROR_NOT_INITIALIZED, "Display object is not initialized.",
                  "KDL_DisplayImageSet");
        // An image that is refused was not taken: it comes back as the previous one.
        if (previous)
            *previous = image;
        CImage* old = d->ImageSet(static_cast<CImage*>(image));
        if (previous)
            *previous = old;
    });
}

etKDLStat KDL_DisplayParameterGet(KDL_DISPLAY_HANDLE display, uint32_t id, void* value)
{
    return guarded(KDL_ERROR_FAILED, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.",
                  "KDL_DisplayParameterGet");
        KDL_CHECK(display, KDL_ERROR_BAD_HANDLE, "Invalid handle to display.", "KDL_DisplayParameterGet");
        // Does by hand what KDL_CHECK does, because the exception here is an InvalidEnumException:
        // the status has to be set before the throw, or KDL_ERROR_FAILED would be returned.
        if (!value) {
            status = KDL_ERROR_BAD_VALUE_POINTER;
            throw InvalidEnumException("KDL_DisplayParameterGet: invalid parameter value.",
                                       "KDL_DisplayParameterGet", __FILE__, __LINE__);
        }
        static_cast<CDisplay*>(display)->ParameterGet(id, value);
    });
}

etKDLStat KDL_DisplayParameterSet(KDL_DISPLAY_HANDLE display, uint32_t id, void* value)
{
    return guarded(KDL_ERROR_FAILED, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.",
                  "KDL_DisplayParameterSet");
        KDL_CHECK(display, KDL_ERROR_BAD_HANDLE, "Invalid handle to display.", "KDL_DisplayParameterSet");
        if (!value) {
            status = KDL_ERROR_BAD_VALUE_POINTER;
            throw InvalidEnumException("KDL_DisplayParameterSet: invalid parameter value.",
                                       "KDL_DisplayParameterSet", __FILE__, __LINE__);
        }
        // Reached without an IsInitialised() check, so a setting can arrive before KDL_DisplayInit
        // has run.
        static_cast<CDisplay*>(display)->ParameterSet(id, value);
    });
}

etKDLStat KDL_ImageCreate(KDL_IMAGE_HANDLE* image)
{
    return guarded(KDL_ERROR_CREATE, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.", "KDL_ImageCreate");
        KDL_CHECK(image, KDL_ERROR_BAD_POINTER, "Invalid pointer.", "KDL_ImageCreate");
        *image = nullptr;
        // As in KDL_DisplayCreate, the image is built before it is counted, so a failed
        // construction leaves the count as it was and the caller with null.
        auto made = std::make_unique<CImage>();
        ++Library().images;
        *image = made.release();
    });
}

etKDLStat KDL_ImageDestroy(KDL_IMAGE_HANDLE* image)
{
    return guarded(KDL_ERROR_DESTROY, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.", "KDL_ImageDestroy");
        KDL_CHECK(image && *image, KDL_ERROR_BAD_POINTER, "Invalid pointer.", "KDL_ImageDestroy");
        KDL_CHECK(Library().images > 0, KDL_ERROR_DESTROY, "Failed to destroy image.", "KDL_ImageDestroy");
        std::unique_ptr<CImage> owned(static_cast<CImage*>(*image));
        // The handle is cleared after this, so a second call with the same variable fails the null
        // check above instead of destroying the image again.
        owned.reset();
        *image = nullptr;
        --Library().images;
    });
}

etKDLStat KDL_ImageParameterGet(KDL_IMAGE_HANDLE image, uint32_t id, void* value)
{
    return guarded(KDL_ERROR_FAILED, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.",
                  "KDL_ImageParameterGet");
        KDL_CHECK(image, KDL_ERROR_BAD_HANDLE, "Invalid handle to image.", "KDL_ImageParameterGet");
        static_cast<CImage*>(image)->ParameterGet(id, value);
    });
}

etKDLStat KDL_ImageParameterSet(KDL_IMAGE_HANDLE image, uint32_t id, void* value)
{
    return guarded(KDL_ERROR_FAILED, [&](etKDLStat& status) {
        KDL_CHECK(initialised(), KDL_ERROR_NOT_INITIALIZED, "Library not initialized.",
                  "KDL_ImageParameterSet");
        KDL_CHECK(image, KDL_ERROR_BAD_HANDLE, "Invalid handle to image.", "KDL_ImageParameterSet");
        // An exception from here is returned as KDL_ERROR_FAILED, since nothing sets another
        // status after the checks.
        static_cast<CImage*>(image)->ParameterSet(id, value);
    });
}

etKDLStat KDL_TryLock(KDL_DISPLAY_HANDLE display, uint32_t* locked)
{
    // A lock that could not be taken is no error: the call returns KDL_OK with *locked at 0.
    return guarded(KDL_OK, "Unknown error in KDL_TryLock().", [&](etKDLStat& status) {
        KDL_CHECK(locked, KDL_ERROR_BAD_POINTER, "Null pointer passed-in.", "KDL_TryLock");
        CDisplay* d = ValidateDisplayHandle(status, display);
        status = KDL_ERROR_FAILED; // the mutex itself failing
        *locked = d->TryLock() ? 1 : 0;
    });
}

etKDLStat KDL_Unlock(KDL_DISPLAY_HANDLE display, uint32_t* unlocked)
{
    return guarded(KDL_OK, "Unknown error in KDL_Unlock().", [&](etKDLStat& status) {
        KDL_CHECK(unlocked, KDL_ERROR_BAD_POINTER, "Null pointer passed-in.", "KDL_Unlock");
        // Comes before *unlocked is written, so a bad handle leaves the caller's value alone,
        // while a lock not held by the calling thread leaves 0.
        CDisplay* d = ValidateDisplayHandle(status, display);
        *unlocked = 0;
        KDL_CHECK(d->Unlock(), KDL_ERROR_FAILED, "Display lock is not held by the calling thread.",
                  "KDL_Unlock");
        *unlocked = 1;
    });
}

} // extern "C"

etKDLStat KDL_DisplayOverlayImageSet(KDL_DISPLAY_HANDLE, KDL_IMAGE_HANDLE)
{
    throw RuntimeException("Function not currently implemented.", "KDL_DisplayOverlayImageSet", __FILE__,
                           __LINE__);
}
