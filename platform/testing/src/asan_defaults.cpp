// Sanitizer defaults compiled into every test program of a sanitizer build.
//
// GCC 12's AddressSanitizer follows __tls_get_addr to learn where each dynamically loaded
// library's thread-local block lies, and guesses a block's size from a header that older
// C libraries put in front of it. The C library here allocates those blocks with malloc,
// so the guess can read garbage; LeakSanitizer then walks a bogus range at exit and dies
// ("Tracer caught signal 11"). Processes that load two board libraries hit it often.
// Without the interception the blocks are simply not scanned as leak roots: nothing of
// ours keeps heap memory reachable only from a thread_local of a loaded library.
// A test program may define its own (strong) defaults; it then repeats this option.
extern "C" __attribute__((weak, visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
