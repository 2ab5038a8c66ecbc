/* The target configuration that the compiler's own build generates for its
   runtime library (tconfig.h with the defines of auto-host.h that the pieces
   below read), written out for i686-w64-mingw32 as the tool chain was
   configured: assertions in the unwinder stay on (release checking). */
#define USED_FOR_TARGET
#define ENABLE_RUNTIME_CHECKING 1
