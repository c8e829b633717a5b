// Helpers of the image-file tests: a scratch folder, images from bytes, the outside tools and the checker
// that makes pixel data with numpy and judges files with ImageMagick, libtiff's tools and djpeg.
#pragma once

#include "Pixel.h"

#include "VHLExceptions.h"
#include "vh_testing.h"

#include <KivoApi/CImage.h>

#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace filestest {

// A packed image holding the bytes.
inline std::unique_ptr<Varnholt::KivoApi::CImage> ImageOf(PixelFormat format, uint32_t width, uint32_t height,
                                                          const std::string& bytes)
{
    auto image = std::make_unique<Varnholt::KivoApi::CImage>();
    image->Reset(static_cast<Varnholt::KivoApi::KivoPixelFormat>(format), width, height, 0);
    EXPECT_EQ(image->GetByteCount(), bytes.size());
    std::memcpy(image->GetData(), bytes.data(), std::min<size_t>(bytes.size(), image->GetByteCount()));
    return image;
}

inline std::string BytesOf(const Varnholt::KivoApi::IImage& image)
{
    return std::string(static_cast<const char*>(image.GetData()), image.GetByteCount());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A binary PGM (one byte per pixel) or PPM (three), as ImageMagick reads it.
inline void WritePnm(const std::filesystem::path& path, uint32_t width, uint32_t height, int channels,
                     const std::string& bytes)
{
    WriteFile(path, std::string(channels == 1 ? "P5 " : "P6 ") + std::to_string(width) + " " +
                        std::to_string(height) + " 255\n" + bytes);
}

// ImageMagick's count of differing pixels between two pictures; -1 when compare fails.
inline long DifferingPixels(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::string out =
        vhtest::commandOutput("compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1");
    char* end = nullptr;
    const long count = std::strtol(out.c_str(), &end, 10);
    return end == out.c_str() ? -1 : count;
}

// The names in a folder.
inline std::set<std::string> Listing(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The call throws E with the message, raised in the function.
template <class E, class Call>
void ExpectThrows(Call&& call, const std::string& message, const std::string& function)
{
    try {
        call();
        ADD_FAILURE() << "nothing thrown; expected " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.GetFunction(), function);
    }
}

class ScratchTest : public ::testing::Test {
protected:
    vhtest::ScopedTempDir dir{"imagefiles"};

    std::filesystem::path File(const std::string& name) const { return dir.path() / name; }
    QString Name(const std::string& name) const { return QString::fromStdString(File(name).string()); }
    // Runs the checker with the arguments; its exit status.
    static int Checker(const std::string& arguments)
    {
        return std::system((std::string(IMAGE_FILES_CHECKER) + " " + arguments).c_str());
    }
    // The pixels of the checker's pattern for a format of its table.
    std::unique_ptr<Varnholt::KivoApi::CImage> Pattern(const std::string& format, PixelFormat code,
                                                       uint32_t width, uint32_t height)
    {
        const std::filesystem::path source = File("src_" + format + ".bin");
        EXPECT_EQ(Checker("make " + format + " " + std::to_string(width) + " " + std::to_string(height) +
                          " '" + source.string() + "'"),
                  0);
        return ImageOf(code, width, height, vhtest::readFile(source));
    }
};

} // namespace filestest
