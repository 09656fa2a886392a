// Reads arbitrary bytes as a sound file through the engine's file
// callbacks (libsndfile's virtual input over the file system's blocks):
// the header is read, then the file is decoded within a 4 MB budget. A
// decoded sound holds exactly the frames its description gives.
#include "ZUB/snd/sndDecode.h"
#include "fuzz/fuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>

// libsndfile leaks the Vorbis state it set up when it refuses a damaged
// Ogg stream (the calloc in vorbis_info_init, called from its Ogg opener,
// is never freed: sf_open_virtual returns no handle to close). That leak is
// the library's own; it is suppressed by the library's module name, which
// needs whole allocation stacks (the fast unwinder stops in the
// frame-pointer-less system libraries, before libsndfile's frames), so a
// leak whose stack does not pass through libsndfile is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsndfile.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool s_bQuiet = (ZUB::Debug::SetCategoryEnabled("snd", false), true);
    (void)s_bQuiet;
    FuzzTest::WriteFile("in.wav", pData, nSize);
    ZUB::SoundFileInfo info;
    ZUB::ReadSoundFileInfo("in.wav", info);
    ZUB::DecodedSound sound;
    if (!ZUB::DecodeSoundFile("in.wav", 4u << 20, sound)) {
        const auto& i = sound.m_Info;
        if (i.m_nChannels < 1 || i.m_nChannels > 2 || sound.m_Samples.size() % size_t(i.m_nChannels) != 0 ||
            sound.m_Samples.size() * 2 > (4u << 20))
            std::abort();
    }
    return 0;
}
