/* The width of this build in the names of the libraries loaded at run time.
 *
 * The trace libraries, the board libraries and the core library are built for x86-64 and for
 * 32-bit x86 from the same sources; their names end in the width: libvhtlx64.so and
 * libvhtlw32.so. A name loaded with dlopen is spelled with VHL_LIBRARY_NAME("vhtl").
 */
#pragma once

#if defined(__i386__)
#define VHL_WIDTH "w32"
#else
#define VHL_WIDTH "x64"
#endif

/* "lib" base width ".so", for a base given as a string literal. */
#define VHL_LIBRARY_NAME(base) "lib" base VHL_WIDTH ".so"
