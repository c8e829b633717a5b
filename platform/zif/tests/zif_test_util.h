// Helpers of the conversion tests: descriptions over test memory and an outside checker.
#pragma once

#include "zif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ziftest {

// Bus-format codes used by the tests.
enum : uint32_t {
    Mono8 = 0xC0022601,
    Mono16 = 0xC0022602,
    Mono32 = 0xC0022603,
    Unnamed64 = 0xC0022604,
    Bgr565 = 0xC0022606,
    Bgrx8 = 0xC0022608,
    Bgr16 = 0xC0022609,
    Rgb565 = 0xC002260B,
    Xrgb8 = 0xC002260C,
    Rgb16 = 0xC002260E,
    Rgb101210 = 0xC0022610,
    Bgr8 = 0xC0022611,
    Rgb8 = 0xC0022612,
    Mono10 = 0xC0022613,
    Mono12 = 0xC0022614,
    Mono14 = 0xC0022615,
    Bay8 = 0xC0022616,
    Bay12 = 0xC0022618,
    Rgb12 = 0xC002261D,
    Yuv422 = 0xC002261E,
    Mono10p = 0xC0022621,
    Mono14p = 0xC0022622,
    Rgba8 = 0xC0022623,
    Rgba16 = 0xC0022627,
    // The tests add 0 to 3 to this code to reach the other patterns, so these four values must
    // stay consecutive and in this order.
    BayerGR8 = 0xC0022628,
    BayerRG8 = 0xC0022629,
    BayerGB8 = 0xC002262A,
    BayerBG8 = 0xC002262B,
    BayerRG12 = 0xC0022631,
    Mono12p = 0xC0022640,
    BayerGR10p = 0xC0022641,
    BayerGR10 = 0xC002262C,
    BayerRG12p = 0xC0022646,
};

// A description over caller memory, set up the way the image class sets its descriptors.
class Desc {
public:
    // EXPECT, because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    Desc() { EXPECT_EQ(ZBF_BufferCreate(&h_, 3, 0, 0, nullptr), ZBF_OK); }
    Desc(uint32_t w, uint32_t h, uint64_t stride, uint32_t format, const void* data) : Desc()
    {
        describe(w, h, stride, format, data);
    }
    ~Desc() { ZBF_BufferDestroy(&h_); }
    // The destructor destroys the handle, so a copy would destroy it a second time.
    Desc(const Desc&) = delete;
    Desc& operator=(const Desc&) = delete;

    // May be called again on the same object, as the width runs do, to describe another size or
    // buffer.
    void describe(uint32_t w, uint32_t h, uint64_t stride, uint32_t format, const void* data)
    {
        set(ZBF_BUFF_WIDTH, w);
        set(ZBF_BUFF_HEIGHT, h);
        // The stride is a 64-bit value and so bypasses set(), which passes a pointer to 32 bits.
        EXPECT_EQ(ZBF_BufferParameterSet(h_, ZBF_BUFF_STRIDE, &stride), ZBF_OK);
        set(ZBF_DST_FORMAT, format);
        // Here the argument is the pixel address itself, not a pointer to a variable holding it.
        EXPECT_EQ(ZBF_BufferParameterSet(h_, ZBF_BUFF_ADDRESS, data), ZBF_OK);
    }
    void set(uint32_t item, uint32_t value) { EXPECT_EQ(ZBF_BufferParameterSet(h_, item, &value), ZBF_OK); }
    ZBF_HANDLE get() const { return h_; }

private:
    ZBF_HANDLE h_ = nullptr;
};

inline int32_t convert(const Desc& s, const Desc& d)
{
    return ZIF_Convert(s.get(), d.get());
}

// Deterministic test pixels.
inline std::vector<uint8_t> noise(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> v(n);
    // A zero state would stay zero through the shifts and XORs below; the added constant keeps
    // seed 0 away from it.
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 7);
    }
    return v;
}

// Joins two noise bytes, low byte first, and masks them to the depth, so values sit in the low
// bits: 0xFABC at 12 bits becomes 0x0ABC. Depths up to 16 fit the result.
inline std::vector<uint16_t> noise16(size_t n, unsigned bits, uint32_t seed = 1)
{
    const auto bytes = noise(2 * n, seed);
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint16_t((bytes[2 * i] | bytes[2 * i + 1] << 8) & ((1u << bits) - 1));
    return v;
}

template <class T> void writeFile(const std::filesystem::path& path, const std::vector<T>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * sizeof(T)));
}

// Runs the outside checker over a manifest of cases; returns its exit status.
inline int runChecker(const std::filesystem::path& manifest)
{
    const char* script = ZIF_CHECKER;
    const std::string cmd = "/usr/bin/python3 '" + std::string(script) + "' '" + manifest.string() + "'";
    const int status = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code itself. A checker that was ended by a
    // signal gives -1, which cannot be mistaken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Does the same for any shell command line; the caller does its own quoting.
inline int runCommand(const std::string& cmd)
{
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace ziftest
