// Sanitizer defaults of the image-file tests: an allocation too large for the machine comes back as
// std::bad_alloc (the RAW load turns it into OutOfMemoryException) instead of ending the process.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    // Repeats the option every test program gets (platform/testing/src/asan_defaults.cpp).
    return "intercept_tls_get_addr=0:allocator_may_return_null=1";
}
