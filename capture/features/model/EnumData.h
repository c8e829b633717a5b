// The records of an enumeration feature: one per entry, and the feature's own with the current
// entry's display name and the list of entries.
#pragma once

#include "model/FeatureDataBase.h"

#include <GenApi/GenApi.h>

#include <list>

// An entry: its description (as the information text), display name, tool tip, visibility and
// access mode, its symbolic name and numeric value.
class EnumEntry : public CFeatureDataBase {
public:
    EnumEntry() = default;
    EnumEntry(QString description, QString displayName, QString toolTip, int32_t visibility,
              int32_t accessMode, GenICam::gcstring symbolic, double numericValue);
    // The same sharing the lock of the enumeration's record.
    EnumEntry(QString description, QString displayName, QString toolTip, int32_t visibility,
              int32_t accessMode, GenICam::gcstring symbolic, double numericValue,
              std::shared_ptr<QReadWriteLock> lock);
    EnumEntry(const EnumEntry& other);
    ~EnumEntry() override;

    GenICam::gcstring GetSymbolic() const;
    double GetNumericValue() const;

private:
    GenICam::gcstring m_symbolic;
    double m_numericValue = 0;
};

class EnumData : public CFeatureDataBase {
public:
    EnumData() = default;
    EnumData(const EnumData& other);
    ~EnumData() override;

    GenICam::gcstring GetCurrentDisplayName() const;
    // True when the stored name changed.
    bool SetCurrentDisplayName(const GenICam::gcstring& name);
    // The entries in the order of the feature's symbolic names.
    std::list<EnumEntry> GetEntries() const;
    // Taken by value: the entries are copied before the record's lock is taken for writing (an
    // entry sharing the record's lock is read while it is copied, and Qt's recursive lock cannot
    // be read by the thread that holds it for writing).
    void SetEntries(std::list<EnumEntry> entries);

private:
    GenICam::gcstring m_currentDisplayName;
    std::list<EnumEntry> m_entries;
};
