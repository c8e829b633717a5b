// Test helper: a program that uses the registry once more as it ends, from a static object's destructor,
// as code that removes its entries at exit does; it ends with status 0 unless the registry call breaks.
#include "vh_registry.h"

namespace {

struct UseAtExit {
    ~UseAtExit()
    {
        // Runs after the main thread's own objects are destroyed.
        (void)vhreg::Key::open(vhreg::Hive::LocalMachine, "SYSTEM\\CurrentControlSet");
        (void)vhreg::Key::create(vhreg::Hive::LocalMachine, "SYSTEM\\AtExit");
        (void)vhreg::lastErrorText();
    }
};

} // namespace

int main()
{
    static UseAtExit atExit;
    // A call while the program runs, which fails on a damaged or unreadable hive and keeps its reason.
    (void)vhreg::Key::open(vhreg::Hive::LocalMachine, "SYSTEM");
    return vhreg::lastErrorText().empty() ? 3 : 0;
}
