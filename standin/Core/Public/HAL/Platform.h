// Stand-in for the engine's HAL/Platform.h: integer and character types, platform switches, compiler macros.
#pragma once

#include <cstddef>
#include <cstdint>

// The stand-in builds for Linux. A check of the Windows halves of our modules (scripts/check-windows-sources)
// compiles them with MinGW-w64 and PLATFORM_WINDOWS set to 1 from outside; the character type then follows
// the engine's Windows build (TCHAR is wchar_t), so the Win32 calls see the strings they see there.
#ifndef PLATFORM_WINDOWS
#define PLATFORM_WINDOWS 0
#endif
#if PLATFORM_WINDOWS
#define PLATFORM_LINUX 0
#define PLATFORM_UNIX 0
#else
#define PLATFORM_LINUX 1
#define PLATFORM_UNIX 1
#endif
#define PLATFORM_MAC 0
#define PLATFORM_DESKTOP 1
#define PLATFORM_64BITS 1
#define PLATFORM_LITTLE_ENDIAN 1

#ifndef WITH_EDITOR
#define WITH_EDITOR 1
#endif
#ifndef WITH_EDITORONLY_DATA
#define WITH_EDITORONLY_DATA 1
#endif
#ifndef WITH_ENGINE
#define WITH_ENGINE 1
#endif
#define UE_BUILD_DEBUG 0
#define UE_BUILD_DEVELOPMENT 1
#define UE_BUILD_TEST 0
#define UE_BUILD_SHIPPING 0
#define UE_EDITOR 1
#define IS_MONOLITHIC 0
#define IS_PROGRAM 0

typedef std::uint8_t uint8;
typedef std::uint16_t uint16;
typedef std::uint32_t uint32;
typedef unsigned long long uint64;
typedef std::int8_t int8;
typedef std::int16_t int16;
typedef std::int32_t int32;
typedef signed long long int64;
typedef std::uintptr_t UPTRINT;
typedef std::intptr_t PTRINT;
typedef std::size_t SIZE_T;
typedef std::ptrdiff_t SSIZE_T;

// As on the engine's Unix platforms: 64-bit integers are long long and TCHAR is 16-bit; lengths of FString are counted in UTF-16 units.
typedef char ANSICHAR;
typedef wchar_t WIDECHAR;
#if PLATFORM_WINDOWS
typedef WIDECHAR TCHAR;
#else
typedef char16_t TCHAR;
#endif
typedef char8_t UTF8CHAR;
typedef char16_t UTF16CHAR;
typedef char32_t UTF32CHAR;

#if PLATFORM_WINDOWS
#define TEXT_PASTE(x) L##x
#else
#define TEXT_PASTE(x) u##x
#endif
#define TEXT(x) TEXT_PASTE(x)
#define LINE_TERMINATOR TEXT("\n")

#define FORCEINLINE inline
#define FORCENOINLINE __attribute__((noinline))
#define UE_NODISCARD [[nodiscard]]
#define UE_DEPRECATED(Version, Message) [[deprecated(Message)]]
#define DLLEXPORT __attribute__((visibility("default")))
#define DLLIMPORT
#define RESTRICT __restrict
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#define UE_ARRAY_COUNT(Array) (sizeof(Array) / sizeof((Array)[0]))
#define PRAGMA_DISABLE_DEPRECATION_WARNINGS _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define PRAGMA_ENABLE_DEPRECATION_WARNINGS _Pragma("GCC diagnostic pop")
#define PRAGMA_DISABLE_OPTIMIZATION
#define PRAGMA_ENABLE_OPTIMIZATION
#define UE_DISABLE_OPTIMIZATION
#define UE_ENABLE_OPTIMIZATION

enum { INDEX_NONE = -1 };
enum EForceInit { ForceInit, ForceInitToZero };
enum ENoInit { NoInit };
