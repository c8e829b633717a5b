// Shared pieces of the AVI tests: a scratch folder, the library started once, file bytes, and runs of
// FFmpeg's programs.
#pragma once

#include "krt_avi.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef KRT_FFPROBE
#define KRT_FFPROBE ""
#endif
#ifndef KRT_FFMPEG
#define KRT_FFMPEG ""
#endif

namespace krttest {

using Bytes = std::vector<uint8_t>;

inline Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline uint32_t le32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint32_t le16(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8;
}
inline uint64_t le64(const Bytes& b, size_t at)
{
    return le32(b, at) | uint64_t(le32(b, at + 4)) << 32;
}
inline std::string text(const Bytes& b, size_t at, size_t n)
{
    return std::string(b.begin() + at, b.begin() + at + n);
}

// Standard output of a command only (binary safe); the exit code in `exitCode`.
inline Bytes commandOutput(const std::string& command, int& exitCode)
{
    Bytes out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    exitCode = -1;
    if (!pipe)
        return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    const int status = ::pclose(pipe);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// ffprobe's view of one stream ("v:0", "a:0") as key=value lines, packets counted.
inline std::string probe(const std::string& path, const std::string& stream)
{
    return runTool(std::string(KRT_FFPROBE) + " -v error -count_packets -select_streams " + stream +
                   " -show_entries stream=codec_name,codec_type,width,height,pix_fmt,sample_rate,channels,"
                   "bits_per_sample,nb_read_packets,duration -of default=noprint_wrappers=1 " +
                   quoted(path))
        .out;
}

// Every decoded video frame as raw pixels of the given format, one after another.
inline Bytes decodedFrames(const std::string& path, const std::string& pixelFormat, int& exitCode)
{
    return commandOutput(std::string(KRT_FFMPEG) + " -v error -i " + quoted(path) +
                             " -map 0:v:0 -f rawvideo -pix_fmt " + pixelFormat + " -",
                         exitCode);
}

// The file's audio as raw samples of the given format.
inline Bytes decodedAudio(const std::string& path, const std::string& sampleFormat, int& exitCode)
{
    return commandOutput(std::string(KRT_FFMPEG) + " -v error -i " + quoted(path) + " -map 0:a:0 -f " +
                             sampleFormat + " -",
                         exitCode);
}

// A frame as a bottom-up AVI file shows it: lines in reverse order.
inline Bytes flipped(const Bytes& frame, size_t lineBytes)
{
    Bytes out;
    for (size_t y = frame.size() / lineBytes; y-- > 0;)
        out.insert(out.end(), frame.begin() + y * lineBytes, frame.begin() + (y + 1) * lineBytes);
    return out;
}

// Seeded pattern bytes, different for each frame.
inline Bytes pattern(size_t size, uint32_t seed)
{
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 16);
    }
    return b;
}

// Library started once for all AVI tests; each test gets its own scratch folder.
class AviTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const uint32_t maxFiles = 16;
        ASSERT_EQ(AVI_Init_Library(&AviTest::record, &maxFiles), AVI_OK);
    }
    void SetUp() override
    {
        std::string pattern = "/tmp/krt-avi-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        messages().clear();
    }
    void TearDown() override
    {
        if (!dir_.empty())
            runTool("rm -rf " + krttest::quoted(dir_));
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    static std::vector<std::pair<std::string, uint32_t>>& messages()
    {
        static std::vector<std::pair<std::string, uint32_t>> list;
        return list;
    }
    static void record(const char* message, uint32_t code) { messages().emplace_back(message, code); }

private:
    std::string dir_;
};

} // namespace krttest
