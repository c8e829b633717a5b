// Fuzz target: AVI recordings as a killed writer leaves them (written, never closed), then cut and
// damaged as the input says, opened and every frame read.
// Input: codec, width, height, audio kind, frame count (16 bits), bytes cut off the end (32 bits), where
// the damage starts (32 bits), then the bytes XORed into the file from there.
#include "fuzz_scratch.h"
#include "krt_avi.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t le(const uint8_t* p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Writes the frames and copies the file before the writer closes it: the bytes a kill leaves behind.
std::vector<uint8_t> killedRecording(const std::string& path, const uint8_t* data)
{
    struct Audio {
        uint32_t rate, bits, channels;
    };
    static const Audio audios[] = {{0, 0, 0}, {8000, 16, 1}, {11025, 8, 1}, {8000, 8, 2}};
    const uint32_t codec = data[0] % 8, width = 1 + data[1] % 16, height = 1 + data[2] % 16;
    const Audio& audio = audios[data[3] % 4];
    const uint32_t frames = le(data + 4, 2) % 400;
    std::vector<uint8_t> bytes;
    tAVI_File avi{};
    if (AVI_OpenOutputFile(&avi, path.c_str(), width, height, 40000, audio.rate, audio.bits, audio.channels,
                           codec) != AVI_OK)
        return bytes;
    std::vector<uint8_t> video(size_t(width) * height * 4),
        sound(audio.rate * audio.channels * audio.bits / 8 / 25);
    for (uint32_t i = 0; i < frames; ++i) {
        for (size_t j = 0; j < video.size(); ++j)
            video[j] = uint8_t(i * 7 + j);
        for (size_t j = 0; j < sound.size(); ++j)
            sound[j] = uint8_t(i * 3 + j);
        // Frames of several lengths, MJPEG-like ones among them.
        const uint32_t length = uint32_t(video.size() - (i % 5));
        if (AVI_WriteNextFrame(&avi, video.data(), length, sound.empty() ? nullptr : sound.data()) != AVI_OK)
            break;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    AVI_CloseOutputFile(&avi, nullptr);
    std::remove(path.c_str());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = AVI_Init_Library(nullptr, nullptr) == AVI_OK;
    constexpr size_t kFixed = 14;
    if (!started || size < kFixed || !krtfuzz::writeScratch("avi-killed", data, 0))
        return 0;
    const std::string file = krtfuzz::scratchFile("avi-killed");
    std::vector<uint8_t> bytes = killedRecording(file + ".rec", data);
    if (bytes.empty())
        return 0;
    const size_t cut = le(data + 6, 4) % bytes.size();
    bytes.resize(bytes.size() - cut);
    size_t at = bytes.empty() ? 0 : le(data + 10, 4) % bytes.size();
    for (size_t i = kFixed; i < size && at < bytes.size(); ++i, ++at)
        bytes[at] ^= data[i];
    if (!krtfuzz::writeScratch("avi-killed", bytes.data(), bytes.size()))
        return 0;
    tAVI_File avi{};
    if (AVI_OpenInputFile(&avi, nullptr, nullptr, file.c_str()) != AVI_OK)
        return 0;
    uint32_t videoSize = 0, field = 0;
    for (uint32_t i = 0; i < avi.uiFrames && i < 512; ++i) {
        AVI_GetFrame(&avi, i, &videoSize, nullptr);
        AVI_GetFrame(&avi, i, &videoSize, &field);
    }
    AVI_GetFrame(&avi, avi.uiFrames, &videoSize, nullptr);
    AVI_CloseInputFile(&avi);
    return 0;
}
