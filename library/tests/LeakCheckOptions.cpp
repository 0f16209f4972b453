// Leak checking for the photo library's test program. These tests load and
// unload the picture-format plug-in many times; after a module with dynamic
// thread-local storage is unloaded, LeakSanitizer's scan of the threads'
// dynamic TLS can read the freed block and crash at exit instead of
// reporting. Heap objects are still checked; only TLS is not used as a root.
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}
