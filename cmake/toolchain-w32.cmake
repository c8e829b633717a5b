# The 32-bit x86 configuration: the host's gcc and g++ with -m32 (Debian's multilib), libraries
# and pkg-config files of the i386 architecture. Use with -DVH_W32=ON, which picks the modules
# that are built 32-bit.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# find_library and find_package look in lib/i386-linux-gnu (and lib32) first.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB64_PATHS FALSE)
# pkg-config reads the i386 files only (XCB); the architecture-free ones stay visible.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/lib32/pkgconfig:/usr/share/pkgconfig")
# Multilib packages (lib32z1-dev) install into /usr/lib32.
list(APPEND CMAKE_LIBRARY_PATH /usr/lib32)
