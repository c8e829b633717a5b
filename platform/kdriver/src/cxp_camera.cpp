// Virtual CoaXPress camera behind a CoaXPress channel: bootstrap registers, the
// control channel's last-error word and its time-outs.
#include "cxp_camera.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace vhkd::detail {

namespace {
// Registers travel big-endian on the control channel.
void putWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value)
{
    // The shift falls from 24 to 0, so the top byte lands first whatever the host's byte order:
    // 0x00040048 is stored as 00 04 00 48.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void putText(std::vector<uint8_t>& bytes, uint32_t offset, const std::string& text)
{
    // Neither terminator nor length is written. The text ends at the zeros the region was filled
    // with, so it must be shorter than its field: 18 characters at 0x20 leave 14 zeros before the
    // field at 0x40.
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}
} // namespace

CxpCamera::CxpCamera()
{
    loadDefaults();
}

// Rebuilds the whole register map, so everything the host wrote is lost. Time-out, connection
// state and a waiting injected failure are not part of the map and survive.
void CxpCamera::loadDefaults()
{
    // Old regions have to go first: find returns the first match and would go on serving them.
    // This also invalidates any Region pointer, so reset calls it with mutex_ held.
    regions_.clear();
    // Bootstrap: standard, revision 1.1, manifest.
    Region boot{0x0000, std::vector<uint8_t>(0x20, 0), false};
    putWord(boot.bytes, 0x00, 0xC0A79AE5);
    putWord(boot.bytes, 0x04, 0x00010001);
    putWord(boot.bytes, 0x08, 1);
    regions_.push_back(std::move(boot));
    // Device identity texts.
    Region identity{0x2000, std::vector<uint8_t>(0xB0, 0), false};
    putText(identity.bytes, 0x00, "Varnholt");
    putText(identity.bytes, 0x20, "Virtual CXP Camera");
    putText(identity.bytes, 0x40, "Virtual board test camera");
    putText(identity.bytes, 0x70, "1.0.0");
    putText(identity.bytes, 0x90, "VCXP0001");
    regions_.push_back(std::move(identity));
    regions_.push_back(Region{0x20B0, std::vector<uint8_t>(0x10, 0), true}); // device user id
    // Addresses of the image-format registers.
    Region format{0x3000, std::vector<uint8_t>(0x20, 0), false};
    // Entry i holds the address of the i-th image register. Entry 5, at 0x3014, reads 0x8014,
    // where the pixel format 0x0101 is kept.
    for (uint32_t i = 0; i < 8; ++i)
        putWord(format.bytes, i * 4, 0x8000 + i * 4);
    regions_.push_back(std::move(format));
    // Link and connection registers.
    Region link{0x4000, std::vector<uint8_t>(0x28, 0), true};
    // The same constant is enforced in access. The host may overwrite this word, but that does not
    // move the limit.
    putWord(link.bytes, 0x0C, kMaxPayload); // control packet size max
    putWord(link.bytes, 0x18, 0x00040048);  // connection config default: 4 x 6.25 Gbps
    regions_.push_back(std::move(link));
    // Manufacturer scratch area.
    regions_.push_back(Region{0x6000, std::vector<uint8_t>(0x100, 0), true});
    // Image format: width, height, acquisition mode, start, stop, pixel format (Mono8).
    Region image{0x8000, std::vector<uint8_t>(0x20, 0), true};
    putWord(image.bytes, 0x00, 640);
    putWord(image.bytes, 0x04, 480);
    putWord(image.bytes, 0x14, 0x0101);
    regions_.push_back(std::move(image));
}

// The range must lie within one region. Eight bytes at 0x20AC are refused although the next region
// begins at 0x20B0, where the first one ends.
CxpCamera::Region* CxpCamera::find(uint32_t address, uint32_t size)
{
    for (auto& r : regions_) {
        // 64-bit sums keep a range near the top of the address space from wrapping round to a
        // small end.
        const uint64_t end = uint64_t(r.start) + r.bytes.size();
        if (address >= r.start && uint64_t(address) + size <= end)
            return &r;
    }
    return nullptr;
}

std::optional<NtStatus> CxpCamera::preamble(std::unique_lock<std::mutex>& lock)
{
    // Checked before the connection, so an injected failure is reported at once even with no
    // camera connected, and it is used up by one operation.
    if (failNext_) {
        auto [result, word] = *failNext_;
        failNext_.reset();
        lastError_ = word;
        return result;
    }
    if (!connected_) {
        // Nobody acknowledges: the request ends when the time-out has passed.
        const uint32_t wait = timeoutMs_;
        // The mutex is free during the sleep so that other calls, setConnected among them, need
        // not wait. Reconnecting meanwhile does not rescue this request. The lock is taken again
        // because lastError_ is written next and the caller expects to hold it.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        lock.lock();
        lastError_ = kInitialAckTimeout;
        return status::Timeout;
    }
    return std::nullopt;
}

std::optional<NtStatus> CxpCamera::access(std::unique_lock<std::mutex>& lock, uint32_t address, uint32_t size,
                                          Region** region)
{
    if (auto failed = preamble(lock))
        return failed;
    // Size is judged before address, so an oversized request reports 0x45 even at an unmapped
    // address. 512 bytes pass here but fail in find, as the largest region has 256.
    if (size > kMaxPayload) {
        lastError_ = kAckSizeTooLarge;
        return status::DeviceProtocolError;
    }
    *region = find(address, size);
    if (!*region) {
        lastError_ = kAckInvalidAddress;
        return status::DeviceProtocolError;
    }
    return std::nullopt;
}

NtStatus CxpCamera::read(uint32_t address, uint32_t size, uint8_t* data)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Region* r = nullptr;
    if (auto refused = access(lock, address, size, &r))
        return *refused;
    std::memcpy(data, r->bytes.data() + (address - r->start), size);
    lastError_ = 0;
    return status::Success;
}

NtStatus CxpCamera::write(uint32_t address, uint32_t size, const uint8_t* data)
{
    std::unique_lock<std::mutex> lock(mutex_);
    Region* r = nullptr;
    if (auto refused = access(lock, address, size, &r))
        return *refused;
    // Reached only for a mapped address, so a write to 0x2000 gives 0x43 and one to an unmapped
    // address 0x40.
    if (!r->writable) {
        lastError_ = kAckWriteToReadOnly;
        return status::DeviceProtocolError;
    }
    std::memcpy(r->bytes.data() + (address - r->start), data, size);
    lastError_ = 0;
    return status::Success;
}

NtStatus CxpCamera::reset()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (auto failed = preamble(lock))
        return *failed;
    loadDefaults();
    lastError_ = 0;
    return status::Success;
}

// Skips the preamble, so it succeeds without a camera. With 0 a request to a missing camera fails
// without delay.
NtStatus CxpCamera::setTimeout(uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeoutMs_ = milliseconds;
    return status::Success;
}

uint32_t CxpCamera::lastError() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

uint32_t CxpCamera::timeout() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timeoutMs_;
}

void CxpCamera::setConnected(bool connected)
{
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = connected;
}

void CxpCamera::failNext(NtStatus result, uint32_t lastError)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failNext_ = std::make_pair(result, lastError);
}

bool CxpCamera::readWord(uint32_t address, uint32_t& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Region* r = find(address, 4);
    if (!r)
        return false;
    const uint8_t* p = r->bytes.data() + (address - r->start);
    // Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int. 00 00 02 80 gives 640.
    value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return true;
}

} // namespace vhkd::detail
