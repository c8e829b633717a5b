// The image-file functions: BMP, TIFF and JPEG files through Qt, RAW files of bare pixel rows named by
// their attributes, and four-channel images split into a colour file and an alpha file.
#pragma once

#include "Pixel.h"

#include <KivoApi/CImage.h>
#include <KivoApi/IImage.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace vhfile {
class StagedFolder;
}

// Stateless; every function runs on the caller's thread. Failures are exceptions of the exception
// family naming the function ("ImagePersistence::Load"); errors of the converter and of the
// pixel-format table pass through unchanged.
namespace ImagePersistence {

enum FileFormat : int { Unknown = 0, Bitmap = 1, Tiff = 2, Jpeg = 3, Raw = 4 };

// "bmp", "tif", "jpg", "raw"; InvalidParameterException "Unknown file format" outside 1 to 4.
QString GetFileExtension(FileFormat format);
// "Bitmap", "TIFF", "JPEG", "RAW"; the same failure.
QString GetFileExtensionDescription(FileFormat format);
// From the text after the last dot of the whole name, compared case-sensitively ("tiff" and "jpeg"
// too); Unknown for anything else and for a name without a dot.
FileFormat GetFileFormat(const QString& name);
// The formats offered for saving: Bitmap, JPEG, RAW, TIFF.
std::vector<FileFormat> GetSupportedFileFormats();

// The suffix as QFileInfo gives it, and the name without the dot and the suffix (the whole name when
// there is no suffix).
void SplitFileName(const QString& name, QString& base, QString& suffix);

// The ten formats with an alpha channel (RGBa and BGRa of every depth).
bool HasAlphaChannel(PixelFormat format);
// The pixel format the image is converted to before it is written in the format: its own for RAW;
// for the others Mono8, RGB8, RGBa8 or an intermediate step on the way there (packed Bayer to
// unpacked, deep mono and Bayer to BGR8). NotSupportedException "Pixel format not supported" for a
// format no file takes.
PixelFormat WillConvertTo(FileFormat format, const Varnholt::KivoApi::IImage& image);
bool IsSavedWithoutConversion(FileFormat format, const Varnholt::KivoApi::IImage& image);

// Writes the image; a suffix that is missing or differs from the format's extension is replaced by it
// (*shot.jpeg* as JPEG becomes *shot.jpg*). A four-channel image saved as BMP, TIFF or JPEG also gives
// base + "_alpha" + extension, written first. RAW files carry the attributes in their names. Each
// file is written under a temporary name beside it and renamed over the target when complete, so a
// failed write leaves an earlier file of that name as it was. A null quality is Qt's default. Returns
// the name of the file written (the colour file's, where there is an alpha file beside it).
QString Save(FileFormat format, const QString& name, const Varnholt::KivoApi::IImage& image,
             const int* quality = nullptr);
// The format from the name.
QString Save(const QString& name, const Varnholt::KivoApi::IImage& image, const int* quality = nullptr);

// Fills the image from a BMP, TIFF or JPEG file through Qt (colour images as RGB8, grey ones as
// Mono8, alpha dropped); a file Qt cannot decode, and a RAW file, is read as RAW with the attributes
// of its name.
void Load(const QString& name, Varnholt::KivoApi::CImage* image);
// The RAW load: the image laid out packed in the format. A file of another length is reported as
// Information and read as far as it goes; bytes it does not cover are zero.
// InvalidParameterException for a null image or a width or height of 0, OutOfMemoryException when the
// image cannot be allocated, AccessDeniedException when the file cannot be opened.
void Load(const QString& name, uint32_t width, uint32_t height, PixelFormat format,
          Varnholt::KivoApi::CImage* image);

// Reads *base-w_W-h_H-f_F.ext*. Each field is stored as soon as it is read, so a name that parses only
// partly leaves the later outputs as they were (a width or height that is no number gives 0).
// InvalidOperationException when the name does not parse.
void ParseRawFileName(const QString& name, uint32_t& width, uint32_t& height, PixelFormat& format,
                      QString& baseName);
// False where ParseRawFileName throws InvalidOperationException.
bool TryParseRawFileName(const QString& name, uint32_t& width, uint32_t& height, PixelFormat& format,
                         QString& baseName);
bool IsRawFileName(const QString& name);
// "-w_", width, "-h_", height, "-f_", pixel format name.
QString MakeRawFileNameSuffix(const Varnholt::KivoApi::IImage& image);

// The colour components into a three-channel image and the fourth into a grey one, both packed.
// NotSupportedException "The input image's format does not contain four channel" for other formats.
void SplitToRgbAndAlpha(const Varnholt::KivoApi::IImage& image, Varnholt::KivoApi::CImage& colour,
                        Varnholt::KivoApi::CImage& alpha);

// Internal steps of Save, open to the sequence files and the tests. Given a staged folder (the name
// inside its hidden path), each file is handed to it to be made durable with the others when it is
// published, instead of being synced on its own.
// Save, into the folder.
QString SaveInto(vhfile::StagedFolder* folder, FileFormat format, const QString& name,
                 const Varnholt::KivoApi::IImage& image, const int* quality = nullptr);
// Converts as WillConvertTo asks, then writes one file under the name as given.
void SaveImpl(FileFormat format, const QString& name, const Varnholt::KivoApi::IImage& image,
              const int* quality, vhfile::StagedFolder* folder = nullptr);
void SaveWithQt(FileFormat format, const Varnholt::KivoApi::IImage& image, const QString& name,
                const int* quality, vhfile::StagedFolder* folder = nullptr);
// The file is base + MakeRawFileNameSuffix + "." + suffix, packed lines (line padding dropped); returns
// that name.
QString SaveRawFile(const Varnholt::KivoApi::IImage& image, const QString& name,
                    vhfile::StagedFolder* folder = nullptr);

} // namespace ImagePersistence
