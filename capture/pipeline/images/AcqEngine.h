// The acquisition engine: buffers announced on a GenTL data stream, the transport-layer parameters
// locked while it acquires, and every delivered buffer published as an image to the observers.
#pragma once

#include "ImageSubject.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class CDevice;
class CStream;

// Held by its owner and by every image it delivered that is not back yet: it ends when the last of
// them lets go, on that holder's thread (also its own new-buffer thread, which it then leaves to end
// by itself); a buffer that arrives while it ends on another thread is revoked with the others, never
// published. Start, Stop and SetBufferCount belong to one thread; images come back on any.
class CAcqEngine : public QObject, public CImageSubject, public std::enable_shared_from_this<CAcqEngine> {
    Q_OBJECT
    struct PrivateTag {};

public:
    // Registers the stream's new-buffer event; a failure is thrown. `device` is the stream's own
    // device: the engine holds it open with the stream until the engine ends (the stream closes first),
    // so that a start, a stop or the end reach an open device whoever else lets go of it meanwhile.
    // InvalidParameterException when it is null or not the stream's device.
    static std::shared_ptr<CAcqEngine> Create(std::shared_ptr<CStream> stream, std::shared_ptr<CDevice> device);
    CAcqEngine(PrivateTag, std::shared_ptr<CStream> stream, std::shared_ptr<CDevice> device);
    // Stops and revokes the buffers; failures are reported.
    ~CAcqEngine() override;

    // Buffers the next Start announces; 3 at first.
    int32_t GetBufferCount() const;
    void SetBufferCount(int32_t count);
    std::shared_ptr<CStream> GetStream() const;
    // Bytes that whatever takes the images keeps beside the ring for each of them (a display's copies,
    // conversions and frame), from an image's payload, its width x height pixels (the frame grabber's
    // "Width" and "Height"; the payload as pixels of a byte when they cannot be read) and its pixel
    // format (the code of the frame grabber's "PixelFormat"; 0 when it cannot be read). Judged with
    // the ring at every Start; none at first. From the thread of Start; called on it.
    using ImageCopies =
        std::function<uint64_t(uint64_t payload, uint64_t width, uint64_t height, uint32_t pixelFormat)>;
    void SetImageCopies(ImageCopies copies);

    // Stops whatever runs, locks the parameters, announces and queues the buffers, starts the stream
    // and the camera, runs beforeDelivery (on the caller's thread, no lock of ours held) and only then
    // lets the event deliver: a caller discards its old images and counts in beforeDelivery, so a
    // refused start leaves them, and no image of the new run reaches an observer before it.
    // A failure (also one thrown by beforeDelivery) is thrown after a further stop.
    //
    // The ring is made on a thread of its own (the producer zero-fills each buffer, seconds for a large
    // ring). Meanwhile the caller's thread, when it is the application's, runs its event loop without
    // user input: paints, timers and posted events are handled; clicks, keys and the closing of a
    // window wait until Start returns (so a disconnect or a close by the user comes after it). What
    // runs on the caller's thread meanwhile may:
    //  - Stop: no further buffer is made; Stop waits for the buffer in the making, revokes those made
    //    and stops, so the engine is stopped when it returns (its caller may close the stream and the
    //    device); the start then throws AbortException without touching the device again.
    //  - Start: refused with InvalidOperationException; the start under way goes on.
    //  - SetBufferCount: counts from the next start.
    //  - let go of the engine: it lives until Start returns (the start goes on), then ends.
    // Another thread's caller waits for the ring without an event loop.
    // What the capture application delivers meanwhile: the device list's refresh timer (the refresh
    // runs on its worker; its queued end would close and delete the rows of devices gone, the row that
    // called Start among them, so the device tree holds every rebuild while a start under its Live or
    // Snap is under way and applies it as the last such start returns: no producer, board, device or
    // stream row is removed or replaced meanwhile; a snap of another stream that completes meanwhile
    // replaces that stream's sequence row, which no start uses); the event view's timer and the
    // feature browser's queued updates (the node maps, never this engine; the parameters are locked
    // as while acquiring); the display thread's queued calls (its canvas and reports); another
    // device's Live (another engine: its start turns a loop inside this one, and this start returns
    // after it); a close of the main window posted as an event (the settings are saved; the
    // application's exit ends this loop early too, and the start then waits for the ring's thread
    // without a loop). A deferred delete asked before the start waits for it; one asked meanwhile runs
    // in this loop: an owner that closes its stream then is the Stop above, and a caller of Start must
    // not use itself after Start when what runs meanwhile may delete it.
    void Start(const std::function<void()>& beforeDelivery = {});
    // Stops the camera, the stream and the delivery and releases the locks. Never from an observer.
    // While Start makes its ring: ends the making and stops (see Start).
    void Stop();

    // For tests: runs on the thread that makes the ring, before buffer `index` of `count` is made and
    // once more (index == count) when all are made.
    void SetRingMakingSeam(std::function<void(int32_t index, int32_t count)> seam);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_d;
};
