// The sanitizer build's run-time defaults (tools/sanitizer/
// sanitizerDefaults.cpp): the leak check at exit survives a dynamic
// thread-local block that starts 16 bytes into a page, where the run-time's
// interception of __tls_get_addr would take the allocator's chunk header for
// an old C library's block header and scan a range made of its fields.
#if defined(__SANITIZE_ADDRESS__) && defined(VELLORA_TLS_PROBE)
#include "Platform/ptProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The size of the probe module's thread-local block: its one variable.
constexpr size_t kProbeBlockSize = 40;
constexpr uintptr_t kPage = 4096;

// Runs only as the child of the case below, which reads what it prints and
// how it ends.
TEST(SanitizerDefaultsChild, DISABLED_ExitsWithADynamicBlockAtPageOffset16)
{
    void* pModule = dlopen(VELLORA_TLS_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pModule, nullptr) << dlerror();
    auto pfnTouch = reinterpret_cast<char* (*)()>(dlsym(pModule, "TouchProbe"));
    ASSERT_NE(pfnTouch, nullptr);
    // Chunks of the block's size come one after another from this thread's
    // cache of the allocator: take them until the next one starts a page,
    // so the block the loader allocates on the first use is that one (its
    // memory begins after the allocator's 16-byte chunk header).
    std::vector<void*> chunks;
    chunks.reserve(1 << 16);
    uintptr_t prev = 0;
    while (chunks.size() < chunks.capacity()) {
        void* p = std::malloc(kProbeBlockSize);
        chunks.push_back(p);
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        if (prev && at > prev && (at + (at - prev)) % kPage == 16)
            break;
        prev = at;
    }
    const uintptr_t block = reinterpret_cast<uintptr_t>(pfnTouch());
    std::printf("probe block at page offset %u\n", unsigned(block % kPage));
    std::fflush(stdout);
    for (void* p : chunks)
        std::free(p);
    // The program's exit runs the leak check over every thread's storage.
}

TEST(SanitizerDefaults, TheLeakCheckAtExitSurvivesADynamicThreadLocalBlockAtAPageStart)
{
    // The child checks for leaks whatever this run's options say.
    const char* szOptions = std::getenv("ASAN_OPTIONS");
    const std::string options = szOptions ? szOptions : "";
    setenv("ASAN_OPTIONS", (options.empty() ? "detect_leaks=1" : options + ":detect_leaks=1").c_str(), 1);
    Platform::ProcessOutput out;
    const int nStart = Platform::RunProcess(
        nullptr,
        {"/proc/self/exe", "--gtest_filter=SanitizerDefaultsChild.*", "--gtest_also_run_disabled_tests"}, "",
        out);
    if (szOptions)
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(nStart, 0);
    // Otherwise the child did not make the case this test is about.
    ASSERT_NE(out.m_Output.find("probe block at page offset 16\n"), std::string::npos) << out.m_Output;
    EXPECT_EQ(out.m_Error.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << out.m_Error;
    EXPECT_EQ(out.m_nExitCode, 0) << out.m_Output << out.m_Error;
}

} // namespace
#endif
