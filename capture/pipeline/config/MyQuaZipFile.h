// A zip entry whose raw read and write calls are open to the configuration-file loader.
#pragma once

#include <quazip/quazipfile.h>

// QuaZipFile keeps readData and writeData protected; the loader reads an entry in bounded chunks
// straight through readData, so it needs them public.
class CMyQuaZipFile : public QuaZipFile {
public:
    using QuaZipFile::QuaZipFile;

    qint64 readData(char* data, qint64 maxSize) override { return QuaZipFile::readData(data, maxSize); }
    qint64 writeData(const char* data, qint64 maxSize) override
    {
        return QuaZipFile::writeData(data, maxSize);
    }
};
