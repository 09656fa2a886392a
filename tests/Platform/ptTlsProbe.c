/* A module whose thread-local block is made on each thread's first use
   (dynamic thread-local storage, as in the graphics driver and FFmpeg),
   loaded by the sanitizer defaults test. */
__thread char g_Probe[40];

char* TouchProbe(void)
{
    g_Probe[0] = 1;
    return g_Probe;
}
