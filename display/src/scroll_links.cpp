// Scroll links between displays, kept in one table so that destroying a display unlinks its partners.
#include "scroll_links.h"

#include "display.h"

#include <mutex>
#include <unordered_map>

namespace Varnholt::KDL::ScrollLinks {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<const CDisplay*, CDisplay*> links;
};

Table& table()
{
    // Never destroyed: a display destroyed while the process exits still unlinks itself.
    static Table& instance = *new Table;
    return instance;
}

} // namespace

void Set(const CDisplay& from, CDisplay* to)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (to)
        t.links[&from] = to;
    else
        t.links.erase(&from);
}

CDisplay* Get(const CDisplay& from)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.links.find(&from);
    return it == t.links.end() ? nullptr : it->second;
}

vhgfx::HWND LinkedWindow(const CDisplay& from)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.links.find(&from);
    return it == t.links.end() ? 0 : it->second->Window();
}

void Unlink(const CDisplay& display)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.links.erase(&display);
    for (auto it = t.links.begin(); it != t.links.end();)
        it = it->second == &display ? t.links.erase(it) : std::next(it);
}

} // namespace Varnholt::KDL::ScrollLinks
