// The enumeration feature records.
#include "model/EnumData.h"

// Keeps an enumeration's state as lock-guarded records: a list of entries, and beside it the
// current entry's display name. Getters return copies, so a caller can walk the entries while
// SetEntries() replaces the stored list. Copying a record copies the base first, then its own
// members under a read guard.
EnumEntry::EnumEntry(QString description, QString displayName, QString toolTip, int32_t visibility,
                     int32_t accessMode, GenICam::gcstring symbolic, double numericValue)
    : CFeatureDataBase(std::move(description), std::move(displayName), std::move(toolTip), visibility,
                       accessMode),
      m_symbolic(std::move(symbolic)), m_numericValue(numericValue)
{
}

EnumEntry::EnumEntry(QString description, QString displayName, QString toolTip, int32_t visibility,
                     int32_t accessMode, GenICam::gcstring symbolic, double numericValue,
                     std::shared_ptr<QReadWriteLock> lock)
    : CFeatureDataBase(std::move(description), std::move(displayName), std::move(toolTip), visibility,
                       accessMode, std::move(lock)),
      m_symbolic(std::move(symbolic)), m_numericValue(numericValue)
{
}

EnumEntry::EnumEntry(const EnumEntry& other) : CFeatureDataBase(other)
{
    Guard guard(*GetLock(), Guard::Read);
    m_symbolic = other.m_symbolic;
    m_numericValue = other.m_numericValue;
}

EnumEntry::~EnumEntry() = default;

GenICam::gcstring EnumEntry::GetSymbolic() const
{
    return Load(m_symbolic);
}

double EnumEntry::GetNumericValue() const
{
    return Load(m_numericValue);
}

EnumData::EnumData(const EnumData& other) : CFeatureDataBase(other)
{
    // A read guard, because each push_back below runs the EnumEntry copy constructor, which takes
    // a read guard itself; with a shared lock that nests only inside another read.
    Guard guard(*GetLock(), Guard::Read);
    m_currentDisplayName = other.m_currentDisplayName;
    for (const EnumEntry& entry : other.m_entries)
        m_entries.push_back(entry);
}

EnumData::~EnumData() = default;

GenICam::gcstring EnumData::GetCurrentDisplayName() const
{
    return Load(m_currentDisplayName);
}

bool EnumData::SetCurrentDisplayName(const GenICam::gcstring& name)
{
    // The name is not checked against m_entries, so name and list can be set in either order.
    return Change(m_currentDisplayName, name);
}

std::list<EnumEntry> EnumData::GetEntries() const
{
    return Load(m_entries);
}

void EnumData::SetEntries(std::list<EnumEntry> entries)
{
    Guard guard(*GetLock(), Guard::Write);
    // The old entries leave in the parameter and are destroyed after the guard is released.
    m_entries.swap(entries);
}
