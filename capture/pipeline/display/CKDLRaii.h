// The display library kept initialised while anything needs it, one instance shared by all holders.
#pragma once

#include <cstdint>
#include <memory>

class CKDLRaii {
public:
    // The shared instance; made (initialising the library with this selector) when none lives.
    // A selector passed while an instance lives is ignored. 1 Direct3D 9, 2 GDI, any other value
    // Direct3D 9 with the Qt renderer as fallback. GUI thread.
    static std::shared_ptr<CKDLRaii> GetInstance(int graphicsLib);

    explicit CKDLRaii(int GraphicsLib);
    ~CKDLRaii();
    CKDLRaii(const CKDLRaii&) = delete;
    CKDLRaii& operator=(const CKDLRaii&) = delete;

    // The back end in use as the library reports it: 1 Direct3D 9, 2 GDI, 0x10000 Qt.
    uint32_t GetGraphicsLibrary() const;
};
