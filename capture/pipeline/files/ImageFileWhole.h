// Whether a BMP or JPEG file holds the whole picture its header declares. Qt's readers decode a file cut
// short without saying so: the lines a bitmap lacks are left as the allocator gave them, and libjpeg
// fills a JPEG's missing lines with grey.
#pragma once

class QIODevice;

namespace ImagePersistence {

// Each reads the open device from its start and leaves its position anywhere.
// True when the pixel data reaches as far as the header's size, compression and depth need (for run
// lengths: to the end-of-picture code, or to the last line).
bool IsWholeBitmap(QIODevice& file);
// True when the marker segments and the scans run, in order, to the end-of-image marker.
bool IsWholeJpeg(QIODevice& file);

} // namespace ImagePersistence
