/* The GenTL header used from C: types, values and a pointer of each kind. */
#include "GenTL.h"

size_t gentl_c_check_size(void)
{
    EVENT_NEW_BUFFER_DATA data = {0, 0};
    PORT_REGISTER_STACK_ENTRY entry = {0, 0, 0};
    PGCGetInfo getInfo = 0;
    (void)getInfo;
    return sizeof data + sizeof entry + (size_t)(GC_ERR_INVALID_ADDRESS == -1015);
}
