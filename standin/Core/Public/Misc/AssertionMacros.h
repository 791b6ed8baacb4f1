// Stand-in for the engine's Misc/AssertionMacros.h: check, verify and ensure families.
#pragma once

#include "CoreTypes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

class FString;

#ifndef DO_CHECK
#define DO_CHECK 1
#endif
#ifndef DO_GUARD_SLOW
#define DO_GUARD_SLOW 0
#endif
#ifndef DO_ENSURE
#define DO_ENSURE 1
#endif

namespace StandIn::Private
{
	// Assertion text is TCHAR; stderr wants UTF-8.
	inline std::string AssertUtf16ToUtf8(const TCHAR* Text)
	{
		std::string Out;
		if (!Text)
		{
			return Out;
		}
		for (const TCHAR* It = Text; *It; ++It)
		{
			uint32 Code = static_cast<uint32>(*It);
			if (Code >= 0xD800 && Code <= 0xDBFF && It[1] >= 0xDC00 && It[1] <= 0xDFFF)
			{
				Code = 0x10000 + ((Code - 0xD800) << 10) + (static_cast<uint32>(It[1]) - 0xDC00);
				++It;
			}
			if (Code < 0x80)
			{
				Out += static_cast<char>(Code);
			}
			else if (Code < 0x800)
			{
				Out += static_cast<char>(0xC0 | (Code >> 6));
				Out += static_cast<char>(0x80 | (Code & 0x3F));
			}
			else if (Code < 0x10000)
			{
				Out += static_cast<char>(0xE0 | (Code >> 12));
				Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
				Out += static_cast<char>(0x80 | (Code & 0x3F));
			}
			else
			{
				Out += static_cast<char>(0xF0 | (Code >> 18));
				Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
				Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
				Out += static_cast<char>(0x80 | (Code & 0x3F));
			}
		}
		return Out;
	}

	inline std::string FormatAssertMessage()
	{
		return std::string();
	}

	inline std::string FormatAssertMessage(const TCHAR* Format)
	{
		return AssertUtf16ToUtf8(Format);
	}

	// Formatting goes through FString::Printf, resolved where the macro is used (a file passing
	// arguments to checkf/ensureMsgf already has FString in view).
	template <typename StringType = FString, typename FirstArg, typename... RestArgs>
	std::string FormatAssertMessage(const TCHAR* Format, FirstArg&& First, RestArgs&&... Rest)
	{
		const StringType Message = StringType::Printf(Format, First, Rest...);
		return AssertUtf16ToUtf8(*Message);
	}

	[[noreturn]] inline void AssertFailed(const char* Expression, const char* File, int Line, const std::string& Message)
	{
		std::fprintf(stderr, "Assertion failed: %s [File:%s] [Line: %d]\n", Expression, File, Line);
		if (!Message.empty())
		{
			std::fprintf(stderr, "%s\n", Message.c_str());
		}
		std::fflush(stderr);
		std::abort();
	}

	// Returns false so ensure() can yield its condition. The message is only built when it is printed.
	template <typename MessageBuilderType>
	bool EnsureFailed(std::atomic<bool>* FiredOnce, const char* Expression, const char* File, int Line, MessageBuilderType&& BuildMessage)
	{
		if (FiredOnce && FiredOnce->exchange(true))
		{
			return false;
		}
		const std::string Message = BuildMessage();
		std::fprintf(stderr, "Ensure condition failed: %s [File:%s] [Line: %d]\n", Expression, File, Line);
		if (!Message.empty())
		{
			std::fprintf(stderr, "%s\n", Message.c_str());
		}
		std::fflush(stderr);
		return false;
	}

	[[noreturn]] inline void ArrayIndexOutOfBounds(long long Index, long long Num)
	{
		std::fprintf(stderr, "Assertion failed: (Index >= 0) & (Index < ArrayNum) Array index out of bounds: %lld from an array of size %lld\n", Index, Num);
		std::fflush(stderr);
		std::abort();
	}
}

#define UE_STANDIN_CHECK_IMPL(Expr, ...) \
	do \
	{ \
		if (UNLIKELY(!(Expr))) \
		{ \
			::StandIn::Private::AssertFailed(#Expr, __FILE__, __LINE__, ::StandIn::Private::FormatAssertMessage(__VA_ARGS__)); \
		} \
	} while (0)

#if DO_CHECK
#define check(Expr) UE_STANDIN_CHECK_IMPL(Expr)
#define checkf(Expr, Format, ...) UE_STANDIN_CHECK_IMPL(Expr, Format __VA_OPT__(,) __VA_ARGS__)
#define verify(Expr) UE_STANDIN_CHECK_IMPL(Expr)
#define verifyf(Expr, Format, ...) UE_STANDIN_CHECK_IMPL(Expr, Format __VA_OPT__(,) __VA_ARGS__)
#define checkCode(Code) do { Code; } while (0)
#define checkNoEntry() ::StandIn::Private::AssertFailed("Enclosing block should never be called", __FILE__, __LINE__, std::string())
#define unimplemented() ::StandIn::Private::AssertFailed("Unimplemented function called", __FILE__, __LINE__, std::string())
#define checkNoReentry() \
	do \
	{ \
		static std::atomic<bool> bStandInBeenHere{false}; \
		if (bStandInBeenHere.exchange(true)) \
		{ \
			::StandIn::Private::AssertFailed("Enclosing block was called more than once", __FILE__, __LINE__, std::string()); \
		} \
	} while (0)
#else
#define check(Expr) do { } while (0)
#define checkf(Expr, Format, ...) do { } while (0)
#define verify(Expr) do { (void)(Expr); } while (0)
#define verifyf(Expr, Format, ...) do { (void)(Expr); } while (0)
#define checkCode(Code) do { } while (0)
#define checkNoEntry() do { } while (0)
#define unimplemented() do { } while (0)
#define checkNoReentry() do { } while (0)
#endif

#if DO_GUARD_SLOW
#define checkSlow(Expr) check(Expr)
#define checkfSlow(Expr, Format, ...) checkf(Expr, Format __VA_OPT__(,) __VA_ARGS__)
#define verifySlow(Expr) check(Expr)
#else
#define checkSlow(Expr) do { } while (0)
#define checkfSlow(Expr, Format, ...) do { } while (0)
#define verifySlow(Expr) do { (void)(Expr); } while (0)
#endif

#if DO_ENSURE
// Each expansion owns one flag, so a failing site reports once however often it runs.
#define UE_STANDIN_ENSURE_ONCE_FLAG() ([]() -> std::atomic<bool>* { static std::atomic<bool> bFired{false}; return &bFired; }())
#define UE_STANDIN_ENSURE_IMPL(FlagPtr, Expr) \
	(LIKELY(!!(Expr)) || ::StandIn::Private::EnsureFailed(FlagPtr, #Expr, __FILE__, __LINE__, []() { return std::string(); }))
#define UE_STANDIN_ENSURE_MSG_IMPL(FlagPtr, Expr, ...) \
	(LIKELY(!!(Expr)) || \
		::StandIn::Private::EnsureFailed(FlagPtr, #Expr, __FILE__, __LINE__, [&]() { return ::StandIn::Private::FormatAssertMessage(__VA_ARGS__); }))
#define ensure(Expr) UE_STANDIN_ENSURE_IMPL(UE_STANDIN_ENSURE_ONCE_FLAG(), Expr)
#define ensureMsgf(Expr, Format, ...) UE_STANDIN_ENSURE_MSG_IMPL(UE_STANDIN_ENSURE_ONCE_FLAG(), Expr, Format __VA_OPT__(,) __VA_ARGS__)
#define ensureAlways(Expr) UE_STANDIN_ENSURE_IMPL(nullptr, Expr)
#define ensureAlwaysMsgf(Expr, Format, ...) UE_STANDIN_ENSURE_MSG_IMPL(nullptr, Expr, Format __VA_OPT__(,) __VA_ARGS__)
#else
#define ensure(Expr) (!!(Expr))
#define ensureMsgf(Expr, Format, ...) (!!(Expr))
#define ensureAlways(Expr) (!!(Expr))
#define ensureAlwaysMsgf(Expr, Format, ...) (!!(Expr))
#endif
