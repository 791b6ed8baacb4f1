// Stand-in for the engine's Logging/LogMacros.h: log category declarations and UE_LOG.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Logging/LogCategory.h"
#include "Logging/LogVerbosity.h"

#include <type_traits>

namespace StandIn::Private
{
	// Writes a message that passed its category's verbosity to stderr and to every live FLogCapture.
	void LogMessage(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Message);

	// Writes a fatal message (never suppressed) and aborts the process.
	[[noreturn]] void LogFatal(const FLogCategoryBase& Category, const ANSICHAR* File, int32 Line, const FString& Message);
}

#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	extern struct FLogCategory##CategoryName : public FLogCategory<ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FORCEINLINE FLogCategory##CategoryName() \
			: FLogCategory(TEXT(#CategoryName)) \
		{ \
		} \
	} CategoryName;

#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName;

#define DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	static struct FLogCategory##CategoryName : public FLogCategory<ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FORCEINLINE FLogCategory##CategoryName() \
			: FLogCategory(TEXT(#CategoryName)) \
		{ \
		} \
	} CategoryName;

// Inside a class body; pair with DEFINE_LOG_CATEGORY_CLASS(Class, CategoryName) in one source file.
#define DECLARE_LOG_CATEGORY_CLASS(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity)

#define DEFINE_LOG_CATEGORY_CLASS(Class, CategoryName) Class::FLogCategory##CategoryName Class::CategoryName;

#define UE_LOG(CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		constexpr ::ELogVerbosity::Type UE_LOG_Verbosity = ::ELogVerbosity::Verbosity; \
		if constexpr ((UE_LOG_Verbosity & ::ELogVerbosity::VerbosityMask) == ::ELogVerbosity::Fatal) \
		{ \
			::StandIn::Private::LogFatal(CategoryName, __FILE__, __LINE__, FString::Printf(Format __VA_OPT__(, ) __VA_ARGS__)); \
		} \
		else if constexpr ((UE_LOG_Verbosity & ::ELogVerbosity::VerbosityMask) <= std::remove_cvref_t<decltype(CategoryName)>::CompileTimeVerbosity) \
		{ \
			if (!CategoryName.IsSuppressed(UE_LOG_Verbosity)) \
			{ \
				::StandIn::Private::LogMessage(CategoryName, UE_LOG_Verbosity, FString::Printf(Format __VA_OPT__(, ) __VA_ARGS__)); \
			} \
		} \
	} while (false)

#define UE_CLOG(Condition, CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if (Condition) \
		{ \
			UE_LOG(CategoryName, Verbosity, Format __VA_OPT__(, ) __VA_ARGS__); \
		} \
	} while (false)

#define UE_LOG_ACTIVE(CategoryName, Verbosity) \
	(((::ELogVerbosity::Verbosity & ::ELogVerbosity::VerbosityMask) <= std::remove_cvref_t<decltype(CategoryName)>::CompileTimeVerbosity) && \
		!CategoryName.IsSuppressed(::ELogVerbosity::Verbosity))

#define UE_GET_LOG_VERBOSITY(CategoryName) CategoryName.GetVerbosity()

#define UE_SET_LOG_VERBOSITY(CategoryName, Verbosity) CategoryName.SetVerbosity(::ELogVerbosity::Verbosity)

#define UE_SUPPRESS(CategoryName, Verbosity, ExecuteIfUnsuppressed) \
	do \
	{ \
		if (UE_LOG_ACTIVE(CategoryName, Verbosity)) \
		{ \
			ExecuteIfUnsuppressed; \
		} \
	} while (false)
