// The shell of every export: run the call, turn any exception into a GenTL status, record the
// outcome as the thread's last error.
#pragma once

#include "GenTLHeader.h"
#include "TLErrors.h"
#include "TLIError.h"
#include "ZnxError.h"

#include "Base/GCBase.h"
#include "CLProtocol/CLErrException.h"

#include <exception>
#include <string>
#include <string_view>

namespace GenICam_GenTL {
namespace Client {

constexpr const char* kSuccessText = "No error, last function reset the last error to GC_ERR_SUCCESS.";

inline GC_ERROR Record(const char* exportName, int32_t code, std::string_view message)
{
    if (CTLIError* error = CTLIError::ForCurrentThread())
        error->Set(message, code, "GenICam_GenTL::Client::", exportName);
    return code;
}

// `call` returns GC_ERR_SUCCESS, or a status whose outcome it recorded itself (the time-out of a
// wait); GCGetLastError records nothing on success.
template <typename Call> GC_ERROR Guard(const char* exportName, Call&& call, bool recordSuccess = true)
{
    // A failure of this call shows no core-library text of an earlier one.
    ClearLastZnxText();
    try {
        const GC_ERROR status = call();
        if (status == GC_ERR_SUCCESS && recordSuccess)
            Record(exportName, GC_ERR_SUCCESS, kSuccessText);
        return status;
    }
#define VH_TL_CATCH(cls, status)                                                                             \
    catch (const cls& e)                                                                                     \
    {                                                                                                        \
        return Record(exportName, status, e.what());                                                         \
    }
    VH_TL_CATCH(dynamic_cast_error, GC_ERR_ERROR)
    VH_TL_CATCH(unknown_error, GC_ERR_ERROR)
    VH_TL_CATCH(outofrange_error, GC_ERR_ERROR)
    VH_TL_CATCH(access_error, GC_ERR_ERROR)
    VH_TL_CATCH(notinitialized_error, GC_ERR_NOT_INITIALIZED)
    VH_TL_CATCH(notimplemented_error, GC_ERR_NOT_IMPLEMENTED)
    VH_TL_CATCH(resourceinuse_error, GC_ERR_RESOURCE_IN_USE)
    VH_TL_CATCH(accessdenied_error, GC_ERR_ACCESS_DENIED)
    VH_TL_CATCH(invalidhandle_error, GC_ERR_INVALID_HANDLE)
    VH_TL_CATCH(invalidid_error, GC_ERR_INVALID_ID)
    VH_TL_CATCH(nodata_error, GC_ERR_NO_DATA)
    VH_TL_CATCH(invalidparameter_error, GC_ERR_INVALID_PARAMETER)
    VH_TL_CATCH(io_error, GC_ERR_IO)
    VH_TL_CATCH(timeout_error, GC_ERR_TIMEOUT)
    VH_TL_CATCH(abort_error, GC_ERR_ABORT)
    VH_TL_CATCH(invalidbuffer_error, GC_ERR_INVALID_BUFFER)
    VH_TL_CATCH(notavailable_error, GC_ERR_NOT_AVAILABLE)
    VH_TL_CATCH(invalidaddress_error, GC_ERR_INVALID_ADDRESS)
    VH_TL_CATCH(outofmemory_error, GC_ERR_OUT_OF_MEMORY)
    VH_TL_CATCH(std::exception, GC_ERR_ERROR)
#undef VH_TL_CATCH
    // CLProtocol's exception is a GenICam exception too: its own clause comes first.
    catch (const CLProtocol::CLErrException& e)
    {
        return Record(exportName, GC_ERR_ERROR, e.GetDescription());
    }
    catch (const GenICam::GenericException& e)
    {
        return Record(exportName, GC_ERR_ERROR, e.GetDescription());
    }
    catch (...)
    {
        return Record(exportName, GC_ERR_ERROR, "GenTL Producer: unknown exception");
    }
}

} // namespace Client
} // namespace GenICam_GenTL
