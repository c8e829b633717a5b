// CRegisterMap: the little-endian 32-bit register space behind a module port, with access modes,
// read and write callbacks and registers that the module completes itself ("virtual"). Consumers'
// threads and the module use it at once: every operation is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

enum ACCESS : uint32_t { NA = 0, RO = 1, WO = 2, RW = 3 };

// Called with the register's byte address, its stored value (a read callback may refresh it)
// and the registration's context.
using RegisterCallback = void (*)(uint64_t address, uint32_t* pValue, void* pContext);

// A word's access and callbacks; its value is kept apart (CRegisterMap::m_values), so that a read
// of a long stored block is one copy.
struct RegisterEntry {
    uint32_t iAccess = NA;
    RegisterCallback pfnWrite = nullptr;
    RegisterCallback pfnRead = nullptr;
    void* pContext = nullptr;
    bool bFlag = false;
    bool bVirtual = false;
};

class CRegisterMap {
public:
    static constexpr uint64_t kMaxEntries = 0x666666666666666ull;

    explicit CRegisterMap(uint64_t count);
    virtual ~CRegisterMap();

    // Port side: access checks and callbacks; return whether the first register is virtual.
    virtual bool ReadRegs(uint64_t address, void* pBuffer, size_t uiSize);
    virtual uint32_t ReadReg(uint64_t address);
    virtual bool WriteRegs(uint64_t address, const void* pBuffer, size_t uiSize);
    virtual void WriteReg(uint64_t address, uint32_t value);

    virtual void AddRegister(uint64_t address, uint32_t iAccess, uint32_t value, bool flag = false,
                             RegisterCallback pfnWrite = nullptr, void* pContext = nullptr,
                             RegisterCallback pfnRead = nullptr, bool isVirtual = false);
    virtual void AddRegister64(uint64_t address, uint32_t iAccess, uint64_t value, bool flag,
                               bool littleEndian, RegisterCallback pfnWrite = nullptr,
                               void* pContext = nullptr, RegisterCallback pfnRead = nullptr,
                               bool isVirtual = false);
    virtual void AddRegisterString(uint64_t address, uint32_t iAccess, const std::string& text, size_t length,
                                   bool flag = false, RegisterCallback pfnWrite = nullptr,
                                   void* pContext = nullptr, RegisterCallback pfnRead = nullptr,
                                   bool isVirtual = false);
    virtual void AddRegisterBlock(uint64_t address, uint32_t iAccess, const void* data, size_t length,
                                  bool flag = false, RegisterCallback pfnWrite = nullptr,
                                  void* pContext = nullptr, RegisterCallback pfnRead = nullptr,
                                  bool isVirtual = false);

    // Module side: raw values, no access check, no callback.
    virtual uint32_t GetAccess(uint64_t address) const;
    virtual void GetValues(uint64_t address, void* pBuffer, size_t uiSize) const;
    virtual uint32_t GetValue(uint64_t address) const;
    virtual uint64_t GetValue64(uint64_t address, bool littleEndian) const;
    virtual bool GetFlag(uint64_t address) const;
    virtual void SetAccess(uint64_t address, uint32_t iAccess);
    virtual void SetCallbacks(uint64_t address, RegisterCallback pfnWrite, void* pContext,
                              RegisterCallback pfnRead);
    virtual void SetString(uint64_t address, const std::string& text);
    virtual void SetValues(uint64_t address, const void* pBuffer, size_t uiSize);
    virtual void SetValue(uint64_t address, uint32_t value);
    virtual void SetValue64(uint64_t address, uint64_t value, bool littleEndian);
    virtual void SetFlag(uint64_t address, bool flag);

    void Resize(uint64_t count);
    // Marks length bytes of virtual registers from address as a byte area: its module moves the bytes
    // of a transfer of any size there itself (a register console's data window, whose length is
    // counted in bytes), so a port transfer of a part word inside it is not refused; elsewhere the
    // size of a transfer must be whole words.
    void AddByteArea(uint64_t address, size_t length);
    // The area's length in bytes: how long a text SetString may store there (0 when unknown).
    size_t AreaLength(uint64_t address) const;

    static void CheckAddress(uint64_t address);
    static void CheckAccess(uint32_t iAccess);
    static void CheckBuffer(const void* pBuffer, size_t uiSize);
    // The three checks of a block transfer: address, buffer, and a size of whole words.
    static void CheckBlock(uint64_t address, const void* pBuffer, size_t uiSize);

private:
    // The helpers below run with the lock held (SetSize also at construction).
    RegisterEntry& GetRegisterEntry(uint64_t address);
    const RegisterEntry& GetRegisterEntry(uint64_t address) const;
    void Grow(uint64_t count);
    void SetSize(uint64_t count);
    void StoreText(uint64_t address, const std::string& text, size_t length);
    size_t AreaLengthLocked(uint64_t address) const;
    void Refresh(uint64_t index);

    bool IsVirtual(uint64_t address) const;
    bool TakePartWords(uint64_t address, const void* pBuffer, size_t uiSize, uint32_t access);
    // Everything a whole-word transfer needs, found before any of it moves: every word exists with
    // the access asked for, and a transfer that starts at a virtual register stays inside it (its
    // module moves the register at the address only, so a word past it would answer success and
    // never reach the device). Returns whether the transfer is virtual.
    bool TrialTransfer(uint64_t address, const void* pBuffer, size_t uiSize, uint32_t access) const;

    // Guards the entries, the values and the text areas; never held while a callback runs, so that
    // it is taken last after any lock of the module's.
    mutable std::mutex m_lock;
    std::vector<RegisterEntry> m_entries;
    std::vector<uint32_t> m_values;
    // 1 where a word is readable without a read callback: a range of them is read by one copy.
    std::vector<uint8_t> m_plainRead;
    // Length of each text area, by its start word: SetString stays inside the area.
    std::map<uint64_t, size_t> m_textAreas;
    // Length of each byte area, by its start (AddByteArea).
    std::map<uint64_t, size_t> m_byteAreas;
    // Length in bytes of each register longer than a word (texts, blocks, 64-bit), by its start.
    std::map<uint64_t, size_t> m_extents;
};

} // namespace Client
} // namespace GenICam_GenTL
