// Defaults of the AddressSanitizer run-time for every program of the
// sanitizer build (the test programs and the game they run). The run-time
// reads them at start-up, before ASAN_OPTIONS, which can still override each.
//
// intercept_tls_get_addr=0: with the interception on, the run-time notes each
// thread's dynamic thread-local blocks (those of libraries loaded with
// dlopen: the graphics driver, LLVM, FFmpeg...) and guesses each block's
// extent from a header that only old C libraries put before it. Ours
// allocates the blocks with malloc, so the guess reads the allocator's own
// chunk header whenever a block starts 16 bytes into a page, and takes an
// allocation-stack id for the start and a size field for the length. The
// leak check at exit then scans that range and its tracer dies on the first
// unmapped page ("Tracer caught signal 11 ... LeakSanitizer has encountered
// a fatal error"), after the program itself ended well. Whether a block
// lands there depends on the order of allocations, so it struck now one case,
// now another. Without the interception no dynamic block is scanned, as
// happens for every block the guess leaves at size 0 anyway: those blocks
// are allocated by the dynamic loader, and the leak check counts every
// allocation of the loader as reachable.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
