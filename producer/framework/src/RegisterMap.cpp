// CRegisterMap: one entry per 4-byte register, found by direct indexing (address / 4).
#include "RegisterMap.h"

#include "FormatString.h"
#include "TLErrors.h"

#include <algorithm>
#include <cstring>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Keeps a module's registers in parallel arrays for entries, values and plain-read marks. A block
// transfer is first checked as a whole by TrialTransfer, or by TakePartWords for a size that is
// not a multiple of four; stored words then go through ReadReg and WriteReg, which run the
// callbacks. GetValue, SetValue and their relatives work on the stored values directly, with no
// access check and no callback. One non-recursive mutex guards it all, so SetSize, Grow, Refresh,
// GetRegisterEntry and StoreText take no lock themselves and expect the caller to hold it.
uint32_t wordAt(const void* pBuffer, size_t i)
{
    uint32_t w = 0;
    std::memcpy(&w, static_cast<const uint8_t*>(pBuffer) + 4 * i, 4);
    return w;
}

// Copies bytes instead of casting the pointer, since a caller's buffer need not be aligned to
// four.
void putWord(void* pBuffer, size_t i, uint32_t w)
{
    std::memcpy(static_cast<uint8_t*>(pBuffer) + 4 * i, &w, 4);
}

// The count is in registers, not bytes. The function name is passed in so that the error names the
// method that was called.
void checkCount(uint64_t count, const char* function)
{
    if (count > CRegisterMap::kMaxEntries)
        throw invalidparameter_error(FormatString("Initial size is larger than possible: 0 < %llu <= %llu",
                                                  static_cast<unsigned long long>(count),
                                                  static_cast<unsigned long long>(CRegisterMap::kMaxEntries)),
                                     std::string("GenICam_GenTL::Client::CRegisterMap::") + function,
                                     __FILE__, __LINE__);
}

} // namespace

// Needs no lock, because no other thread can know the object yet.
CRegisterMap::CRegisterMap(uint64_t count)
{
    checkCount(count, "CRegisterMap");
    SetSize(count);
}

CRegisterMap::~CRegisterMap() = default;

// A count of 448 covers the addresses 0 to 0x6FC. A smaller count than before drops the registers
// beyond it.
void CRegisterMap::Resize(uint64_t count)
{
    checkCount(count, "Resize");
    std::lock_guard<std::mutex> lock(m_lock);
    SetSize(count);
}

// The arrays must keep the same length: other methods check an index against m_entries alone and
// then use it on the others.
void CRegisterMap::SetSize(uint64_t count)
{
    m_entries.resize(count);
    m_values.resize(count);
    m_plainRead.resize(count);
}

// Never shrinks, so registering a low address after a high one keeps the high one.
void CRegisterMap::Grow(uint64_t count)
{
    if (count > m_entries.size())
        SetSize(count);
}

// Has to follow every change of iAccess or pfnRead. With a stale mark, ReadRegs would copy a word
// whose callback should have run, or one that is no longer readable.
void CRegisterMap::Refresh(uint64_t index)
{
    const RegisterEntry& e = m_entries[index];
    m_plainRead[index] = (e.iAccess & RO) != 0 && e.pfnRead == nullptr ? 1 : 0;
}

// Checks only the form of an address. Whether a register exists there is decided by
// GetRegisterEntry, with a different error type.
void CRegisterMap::CheckAddress(uint64_t address)
{
    if (address == ~0ull)
        TL_THROW(invalidparameter_error, "CRegisterMap::CheckAddress", "Address is invalid.");
    if (address % 4 != 0)
        TL_THROW(invalidparameter_error, "CRegisterMap::CheckAddress",
                 "Address and/or uiSize have to be multiples of four.");
    if ((address & ~3ull) >= 0x1999999999999999ull)
        TL_THROW(invalidparameter_error, "CRegisterMap::CheckAddress",
                 FormatString("Address too large: 0 <= %llu <= %llu",
                              static_cast<unsigned long long>(address),
                              static_cast<unsigned long long>(kMaxEntries)));
}

void CRegisterMap::CheckAccess(uint32_t iAccess)
{
    // A range test, which relies on the values from RO to RW being consecutive. Elsewhere RO and
    // WO are tested as bits, so RW passes both tests.
    if (iAccess < RO || iAccess > RW)
        TL_THROW(invalidparameter_error, "CRegisterMap::CheckAccess", "iAccess is an unknown ACCESS value.");
}

// A size of zero is an error here, not an empty transfer that succeeds.
void CRegisterMap::CheckBuffer(const void* pBuffer, size_t uiSize)
{
    if (pBuffer == nullptr || uiSize == 0)
        TL_THROW(invalidparameter_error, "CRegisterMap::CheckBuffer", "pBuffer is not valid.");
}

// Registers are whole words: a block of a size that is not a multiple of four is refused, never cut
// to its whole words (a transfer cut short would answer success and leave its last bytes unmoved).
void CRegisterMap::CheckBlock(uint64_t address, const void* pBuffer, size_t uiSize)
{
    CheckAddress(address);
    CheckBuffer(pBuffer, uiSize);
    if (uiSize % 4 != 0)
        TL_THROW(invalidparameter_error, "CRegisterMap::CheckBlock",
                 "Address and/or uiSize have to be multiples of four.");
}

RegisterEntry& CRegisterMap::GetRegisterEntry(uint64_t address)
{
    // Shares the checks of the const overload. The cast only takes away the const added for this
    // call, as the map itself is not const here.
    return const_cast<RegisterEntry&>(static_cast<const CRegisterMap*>(this)->GetRegisterEntry(address));
}

// The reference points into the array and is valid only until the array is resized, so it must not
// be kept after the lock is released.
const RegisterEntry& CRegisterMap::GetRegisterEntry(uint64_t address) const
{
    CheckAddress(address);
    const uint64_t index = address / 4;
    if (index >= m_entries.size() || m_entries[index].iAccess == NA)
        TL_THROW(outofrange_error, "CRegisterMap::GetRegisterEntry",
                 FormatString("Register %llX is not available (does not exist).",
                              static_cast<unsigned long long>(address)));
    return m_entries[index];
}

// The callbacks run with the map unlocked (they may take their module's locks, and use the map
// themselves) on a copy of the value: each access sees its own value, whatever another thread's
// access of the same register does meanwhile.
uint32_t CRegisterMap::ReadReg(uint64_t address)
{
    // A copy of the entry, because the array may be resized or the callbacks replaced once the
    // lock is released.
    RegisterEntry e;
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        e = GetRegisterEntry(address);
        if (!(e.iAccess & RO))
            TL_THROW(
                access_error, "CRegisterMap::ReadReg",
                FormatString("Register %llX is not readable.", static_cast<unsigned long long>(address)));
        value = m_values[address / 4];
    }
    // The callback starts from the stored value and may replace it. The result is stored as well,
    // so a later GetValue sees what was last read.
    if (e.pfnRead) {
        e.pfnRead(address, &value, e.pContext);
        std::lock_guard<std::mutex> lock(m_lock);
        m_values[address / 4] = value;
    }
    return value;
}

void CRegisterMap::WriteReg(uint64_t address, uint32_t value)
{
    RegisterEntry e;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        e = GetRegisterEntry(address);
        if (!(e.iAccess & WO))
            TL_THROW(
                access_error, "CRegisterMap::WriteReg",
                FormatString("Register %llX is not writable.", static_cast<unsigned long long>(address)));
        // Stored before the callback runs, so a callback that looks into the map finds the new
        // value. If the callback throws, the value stays.
        m_values[address / 4] = value;
    }
    if (e.pfnWrite) {
        uint32_t written = value;
        e.pfnWrite(address, &written, e.pContext);
        // Stored again only when the callback changed its copy, for instance to limit it.
        // Otherwise a value set in the map during the callback would be overwritten.
        if (written != value) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_values[address / 4] = written;
        }
    }
}

bool CRegisterMap::IsVirtual(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return GetRegisterEntry(address).bVirtual;
}

// Only notes the range; the registers in it are checked when a transfer arrives. Adding the same
// address again replaces its length.
void CRegisterMap::AddByteArea(uint64_t address, size_t length)
{
    CheckAddress(address);
    std::lock_guard<std::mutex> lock(m_lock);
    m_byteAreas[address] = length;
}

// A part-word transfer is taken only inside a byte area of virtual registers, where the module moves
// every byte of it: each word it touches must exist with the access asked for; nothing moves here.
bool CRegisterMap::TakePartWords(uint64_t address, const void* pBuffer, size_t uiSize, uint32_t access)
{
    CheckAddress(address);
    CheckBuffer(pBuffer, uiSize);
    std::lock_guard<std::mutex> lock(m_lock);
    bool inside = false;
    // upper_bound gives the first area that starts after the address, so the one before it is the
    // only candidate. With an area of 10 bytes at 0x100, 6 bytes at 0x104 have offset 4 and just
    // fit.
    auto area = m_byteAreas.upper_bound(address);
    if (area != m_byteAreas.begin()) {
        --area;
        const uint64_t offset = address - area->first;
        // The offset is compared first, so the subtraction that follows cannot wrap around.
        inside = offset < area->second && uiSize <= area->second - offset;
    }
    if (!inside || !GetRegisterEntry(address).bVirtual)
        TL_THROW(invalidparameter_error, "CRegisterMap::CheckBlock",
                 "Address and/or uiSize have to be multiples of four.");
    // The last word may be touched only in part but is checked too: 6 bytes at 0x104 check 0x104
    // and 0x108.
    for (uint64_t word = address; word < address + uiSize; word += 4)
        if (!(GetRegisterEntry(word).iAccess & access))
            TL_THROW(access_error, "CRegisterMap::TakePartWords",
                     FormatString(access == RO ? "Register %llX is not readable."
                                               : "Register %llX is not writable.",
                                  static_cast<unsigned long long>(word)));
    // True tells the caller that the module still has to move the bytes.
    return true;
}

// Checks every word before any is moved, so a refused write changes nothing. Runs no callback, and
// returns whether the range is virtual.
bool CRegisterMap::TrialTransfer(uint64_t address, const void* pBuffer, size_t uiSize, uint32_t access) const
{
    CheckBlock(address, pBuffer, uiSize);
    std::lock_guard<std::mutex> lock(m_lock);
    const bool isVirtual = GetRegisterEntry(address).bVirtual;
    // A virtual transfer longer than one word must start where a register was added and stay
    // within its length. After AddRegister64 at 0x20, 8 bytes at 0x20 pass, but 8 bytes at 0x24
    // are refused.
    if (isVirtual && uiSize > 4) {
        const auto extent = m_extents.find(address);
        if (extent == m_extents.end() || uiSize > extent->second)
            TL_THROW(invalidparameter_error, "CRegisterMap::TrialTransfer",
                     FormatString("A transfer of %llu bytes at %llX is longer than its register.",
                                  static_cast<unsigned long long>(uiSize),
                                  static_cast<unsigned long long>(address)));
    }
    for (uint64_t word = address; word < address + uiSize; word += 4) {
        const RegisterEntry& e = GetRegisterEntry(word);
        if (!(e.iAccess & access))
            TL_THROW(access_error, "CRegisterMap::TrialTransfer",
                     FormatString(access == RO ? "Register %llX is not readable."
                                               : "Register %llX is not writable.",
                                  static_cast<unsigned long long>(word)));
        // Stored and virtual words cannot mix, because the single result speaks for the whole
        // transfer.
        if (e.bVirtual != isVirtual)
            TL_THROW(invalidparameter_error, "CRegisterMap::TrialTransfer",
                     FormatString("A transfer of %llu bytes at %llX is longer than its register.",
                                  static_cast<unsigned long long>(uiSize),
                                  static_cast<unsigned long long>(address)));
    }
    return isVirtual;
}

// A virtual transfer is only tried here: its module reads it (into a buffer of its own, so that a
// refused read leaves the caller's untouched). Stored words are read into a staging buffer and
// copied out only when every word was read.
bool CRegisterMap::ReadRegs(uint64_t address, void* pBuffer, size_t uiSize)
{
    // Tested first, because TrialTransfer refuses such sizes.
    if (uiSize % 4 != 0)
        return TakePartWords(address, pBuffer, uiSize, RO);
    if (TrialTransfer(address, pBuffer, uiSize, RO))
        return true;
    const uint64_t first = address / 4, count = uiSize / 4;
    std::vector<uint32_t> staging(count);
    bool copied = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The range is checked again since the lock was released after the trial. A zero mark
        // anywhere in it means that at least one word needs ReadReg.
        if (first + count <= m_entries.size() && std::memchr(&m_plainRead[first], 0, count) == nullptr) {
            // Every word readable and without a callback: one copy.
            std::memcpy(staging.data(), &m_values[first], count * 4);
            copied = true;
        }
    }
    // Each ReadReg locks for itself, so another thread's write can fall between two words of this
    // path.
    if (!copied)
        for (size_t i = 0; i < count; ++i)
            staging[i] = ReadReg(address + 4 * i);
    std::memcpy(pBuffer, staging.data(), uiSize);
    return false;
}

bool CRegisterMap::WriteRegs(uint64_t address, const void* pBuffer, size_t uiSize)
{
    if (uiSize % 4 != 0)
        return TakePartWords(address, pBuffer, uiSize, WO);
    // Unlike a read, a virtual write still stores its words and runs their callbacks below; true
    // then tells the caller that the module has its part to do.
    const bool isVirtual = TrialTransfer(address, pBuffer, uiSize, WO);
    // If a callback throws, the words before it stay written.
    for (size_t i = 0; i < uiSize / 4; ++i)
        WriteReg(address + 4 * i, wordAt(pBuffer, i));
    return isVirtual;
}

void CRegisterMap::AddRegister(uint64_t address, uint32_t iAccess, uint32_t value, bool flag,
                               RegisterCallback pfnWrite, void* pContext, RegisterCallback pfnRead,
                               bool isVirtual)
{
    CheckAddress(address);
    CheckAccess(iAccess);
    std::lock_guard<std::mutex> lock(m_lock);
    // The index of the register plus one: address 0x700 needs 449 entries.
    Grow(address / 4 + 1);
    // Registering an address again replaces its entry and value. No callback runs for the initial
    // value.
    m_entries[address / 4] = RegisterEntry{iAccess, pfnWrite, pfnRead, pContext, flag, isVirtual};
    m_values[address / 4] = value;
    Refresh(address / 4);
}

void CRegisterMap::AddRegister64(uint64_t address, uint32_t iAccess, uint64_t value, bool flag,
                                 bool littleEndian, RegisterCallback pfnWrite, void* pContext,
                                 RegisterCallback pfnRead, bool isVirtual)
{
    CheckAddress(address);
    CheckAccess(iAccess);
    std::lock_guard<std::mutex> lock(m_lock);
    Grow(address / 4 + 2);
    // With littleEndian, 0x1122334455667788 puts 0x55667788 at the address and 0x11223344 at the
    // address + 4; otherwise the two words are swapped.
    const uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    for (uint64_t i = 0; i < 2; ++i) {
        // Both halves share the callbacks, which are called once per word with that word's
        // address.
        m_entries[address / 4 + i] = RegisterEntry{iAccess, pfnWrite, pfnRead, pContext, flag, isVirtual};
        Refresh(address / 4 + i);
    }
    m_values[address / 4] = littleEndian ? low : high;
    m_values[address / 4 + 1] = littleEndian ? high : low;
    // Lets TrialTransfer accept all 8 bytes in one virtual transfer.
    m_extents[address] = 8;
}

void CRegisterMap::AddRegisterBlock(uint64_t address, uint32_t iAccess, const void* data, size_t length,
                                    bool flag, RegisterCallback pfnWrite, void* pContext,
                                    RegisterCallback pfnRead, bool isVirtual)
{
    CheckAddress(address);
    CheckBuffer(data, length);
    // Last word first: the array grows once.
    for (size_t i = length / 4; i-- > 0;)
        AddRegister(address + 4 * i, iAccess, wordAt(data, i), flag, pfnWrite, pContext, pfnRead, isVirtual);
    // Taken only after the loop, because AddRegister locks the same mutex itself.
    std::lock_guard<std::mutex> lock(m_lock);
    m_extents[address] = length;
}

void CRegisterMap::AddRegisterString(uint64_t address, uint32_t iAccess, const std::string& text,
                                     size_t length, bool flag, RegisterCallback pfnWrite, void* pContext,
                                     RegisterCallback pfnRead, bool isVirtual)
{
    CheckAddress(address);
    // c_str() is never null, so this refuses only a length of zero.
    CheckBuffer(text.c_str(), length);
    // The words must exist before StoreText runs, since it looks each one up.
    for (size_t i = length / 4; i-- > 0;)
        AddRegister(address + 4 * i, iAccess, 0, flag, pfnWrite, pContext, pfnRead, isVirtual);
    std::lock_guard<std::mutex> lock(m_lock);
    m_textAreas[address] = length;
    m_extents[address] = length;
    StoreText(address, text, length);
}

// Answers 0 when no text area starts exactly at this address. Code that already holds the lock has
// to use AreaLengthLocked, or it would deadlock.
size_t CRegisterMap::AreaLength(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return AreaLengthLocked(address);
}

size_t CRegisterMap::AreaLengthLocked(uint64_t address) const
{
    const auto it = m_textAreas.find(address);
    return it == m_textAreas.end() ? 0 : it->second;
}

// Text and terminator word by word, all under the lock held: a reader sees the old text or the new
// one. At most length - 1 characters, so the area always ends in 0.
void CRegisterMap::StoreText(uint64_t address, const std::string& text, size_t length)
{
    // Length 0 means that no area is known, and the text is then stored uncut. With length 8, a
    // text of 10 characters keeps 7 and the eighth byte is the terminator.
    const size_t kept = length == 0 ? text.size() : std::min(text.size(), length - 1);
    const size_t bytes = kept + 1; // with the terminator
    // Stops at the word with the terminator, so words after it keep their old content. "ABCD"
    // takes two words, the second all zero.
    for (size_t i = 0; i * 4 < bytes; ++i) {
        uint8_t word[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 && 4 * i + k < kept; ++k)
            word[k] = static_cast<uint8_t>(text[4 * i + k]);
        // Called for its check alone: it throws when the word does not exist, before the value
        // array is indexed.
        GetRegisterEntry(address + 4 * i);
        m_values[(address + 4 * i) / 4] = wordAt(word, 0);
    }
}

void CRegisterMap::SetString(uint64_t address, const std::string& text)
{
    CheckAddress(address);
    std::lock_guard<std::mutex> lock(m_lock);
    // An address without a text area has length 0, so its text is limited only by the registers
    // that exist.
    StoreText(address, text, AreaLengthLocked(address));
}

// Answers NA for a malformed or unknown address instead of throwing, so it can be used to probe.
uint32_t CRegisterMap::GetAccess(uint64_t address) const
{
    if (address == ~0ull || address % 4 != 0)
        return NA;
    std::lock_guard<std::mutex> lock(m_lock);
    if (address / 4 >= m_entries.size())
        return NA;
    return m_entries[address / 4].iAccess;
}

// False can mean a cleared flag or no register at all.
bool CRegisterMap::GetFlag(uint64_t address) const
{
    if (address == ~0ull || address % 4 != 0)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (address / 4 >= m_entries.size() || m_entries[address / 4].iAccess == NA)
        return false;
    return m_entries[address / 4].bFlag;
}

void CRegisterMap::GetValues(uint64_t address, void* pBuffer, size_t uiSize) const
{
    CheckBlock(address, pBuffer, uiSize);
    // One lock for the whole block, so the words belong together, which the word-by-word path of
    // ReadRegs does not promise.
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t i = 0; i < uiSize / 4; ++i) {
        GetRegisterEntry(address + 4 * i);
        putWord(pBuffer, i, m_values[(address + 4 * i) / 4]);
    }
}

void CRegisterMap::SetValues(uint64_t address, const void* pBuffer, size_t uiSize)
{
    CheckBlock(address, pBuffer, uiSize);
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t i = 0; i < uiSize / 4; ++i) {
        // Throws at the first missing word; the words before it are already changed.
        GetRegisterEntry(address + 4 * i);
        m_values[(address + 4 * i) / 4] = wordAt(pBuffer, i);
    }
}

uint32_t CRegisterMap::GetValue(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    GetRegisterEntry(address);
    return m_values[address / 4];
}

void CRegisterMap::SetValue(uint64_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_lock);
    GetRegisterEntry(address);
    m_values[address / 4] = value;
}

uint64_t CRegisterMap::GetValue64(uint64_t address, bool littleEndian) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    GetRegisterEntry(address);
    // The second half is looked up on its own, because the first may be the last register in the
    // array.
    GetRegisterEntry(address + 4);
    const uint64_t first = m_values[address / 4], second = m_values[address / 4 + 1];
    // littleEndian must match the order used when storing, or the halves come back swapped.
    return littleEndian ? (second << 32 | first) : (first << 32 | second);
}

void CRegisterMap::SetValue64(uint64_t address, uint64_t value, bool littleEndian)
{
    const uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    // Both halves change under one lock, so GetValue64 never sees half of a new value.
    std::lock_guard<std::mutex> lock(m_lock);
    GetRegisterEntry(address);
    GetRegisterEntry(address + 4);
    m_values[address / 4] = littleEndian ? low : high;
    m_values[address / 4 + 1] = littleEndian ? high : low;
}

void CRegisterMap::SetAccess(uint64_t address, uint32_t iAccess)
{
    CheckAccess(iAccess);
    std::lock_guard<std::mutex> lock(m_lock);
    // Works only on an existing register; a missing one throws and is not created.
    GetRegisterEntry(address).iAccess = iAccess;
    Refresh(address / 4);
}

void CRegisterMap::SetCallbacks(uint64_t address, RegisterCallback pfnWrite, void* pContext,
                                RegisterCallback pfnRead)
{
    // An access already under way still uses its copy of the old callbacks, so the old context
    // must outlive it.
    std::lock_guard<std::mutex> lock(m_lock);
    RegisterEntry& e = GetRegisterEntry(address);
    e.pfnWrite = pfnWrite;
    e.pContext = pContext;
    e.pfnRead = pfnRead;
    Refresh(address / 4);
}

void CRegisterMap::SetFlag(uint64_t address, bool flag)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Needs no Refresh, because the flag plays no part in the plain-read mark.
    GetRegisterEntry(address).bFlag = flag;
}

} // namespace Client
} // namespace GenICam_GenTL
