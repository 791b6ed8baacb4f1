// Stand-in for the engine's Windows/AllowWindowsPlatformTypes.h: opens a block that includes Windows SDK
// headers. Only the Windows check of our modules (MinGW-w64, PLATFORM_WINDOWS 1) reads it; the stand-in
// defines none of the names the engine's version renames, so it only keeps the SDK's min and max macros
// out, as the engine's Windows build does.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
