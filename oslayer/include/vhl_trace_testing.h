/* Test seam of the trace binding: which files it looks for, and where it looks first. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the directory searched first (normally the one holding this code) and the file
 * names of the trace and trace server libraries; a NULL argument restores the usual one.
 * Only for tests: production code never calls it. */
void VHL_TraceBindSearchOverride(const char* pszDirectory, const char* pszTraceName,
                                 const char* pszServerName);

#ifdef __cplusplus
}
#endif
