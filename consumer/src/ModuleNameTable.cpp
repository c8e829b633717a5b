// Module-name table: names of the last enumerated tree and their module kinds.
#include "ModuleNameTable.h"

void ModuleNameTable::Add(uint32_t kind, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.emplace_back(kind, name);
}

void ModuleNameTable::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

// The first entry whose name occurs anywhere in the text wins, so the order of Add matters: with
// "Cam1" added before "Cam10", a text naming "Cam10" gets the kind of "Cam1".
uint32_t ModuleNameTable::FindModuleKind(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (text.empty() || text.compare(0, 9, "Sequence:") == 0)
        return None;
    for (const auto& [kind, name] : m_entries) {
        if (text.find(name) == std::string::npos)
            continue;
        // A device name counts as Device only if the text also contains "FG|".
        if (kind == Device && text.find("FG|") == std::string::npos)
            return Camera;
        return kind;
    }
    return None;
}
