// A consumer that keeps the producer in a static object and closes it from that object's
// destructor, after main has returned: by then the main thread's thread-local objects are gone,
// and the exports called there must neither touch them nor fail. Exits non-zero on a wrong answer.
#include "Device.h"
#include "Interface.h"
#include "ModuleFile.h"
#include "TLVarnholt.h"

#include "vh_testing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

using namespace GenICam_GenTL::Client;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "at exit: %s\n", what);
        _exit(1);
    }
}

struct Session {
    vhtest::ScopedRegistry registry;
    GenTL::TL_HANDLE tl = nullptr;
    GenTL::IF_HANDLE iface = nullptr;
    GenTL::DEV_HANDLE dev = nullptr;

    ~Session()
    {
        GenTL::GC_ERROR code = 0;
        char text[512];
        size_t size = sizeof text;
        check(GenTL::GCGetLastError(&code, text, &size) == GenTL::GC_ERR_SUCCESS, "GCGetLastError failed");
        check(code == GenTL::GC_ERR_NO_DATA, "the ended thread's last error was still read");
        uint32_t value = 0;
        size = sizeof value;
        check(GenTL::GCReadPort(dev, 0x1000, &value, &size) == GenTL::GC_ERR_SUCCESS, "GCReadPort failed");
        check(GenTL::DevClose(dev) == GenTL::GC_ERR_SUCCESS, "DevClose failed");
        check(GenTL::DevClose(dev) == GenTL::GC_ERR_INVALID_HANDLE, "a closed device was closed again");
        check(GenTL::GCCloseLib() == GenTL::GC_ERR_SUCCESS, "GCCloseLib failed");
    }
};

Session session;

} // namespace

int main()
{
    SetModulePath("/opt/varnholt/TLVarnholt_SXN02.cti");
    char id[256];
    size_t size = sizeof id;
    if (GenTL::GCInitLib() != 0 || GenTL::TLOpen(&session.tl) != 0 ||
        GenTL::TLGetInterfaceID(session.tl, 0, id, &size) != 0 ||
        GenTL::TLOpenInterface(session.tl, id, &session.iface) != 0) {
        std::fprintf(stderr, "the producer did not open\n");
        return 1;
    }
    auto record = std::make_shared<CDeviceInfo>("Cam0", "Virtual camera", "Varnholt", "VCam", "CL", 1,
                                                0xC0010001u, 0xC0010010u, "port0", "", true);
    session.dev = HandleOf(TypeCast<CInterface>(session.iface)->OpenDevice(record, GenTL::DEVICE_ACCESS_CONTROL));
    return 0; // everything else happens in Session's destructor
}
