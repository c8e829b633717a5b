// Which names of the GenTL tree last enumerated belong to which kind of module.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ModuleNameTable {
public:
    // Module kinds: 1 producer, 2 interface, 3 device (frame-grabber side), 4 device (camera side,
    // derived from 3), 5 data stream; 0 when nothing matches.
    enum : uint32_t { None = 0, Producer = 1, Interface = 2, Device = 3, Camera = 4, Stream = 5 };

    void Add(uint32_t kind, const std::string& name);
    void Clear();
    // The kind of the first entry whose name occurs in the text; 3 becomes 4 when the text lacks
    // "FG|"; 0 for an empty text or one that starts with "Sequence:".
    uint32_t FindModuleKind(const std::string& text) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<uint32_t, std::string>> m_entries;
};
