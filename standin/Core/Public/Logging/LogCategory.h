// Stand-in for the engine's Logging/LogCategory.h: FLogCategoryBase and FLogCategory.
#pragma once

#include "CoreTypes.h"
#include "Logging/LogVerbosity.h"
#include "UObject/NameTypes.h"

#include <atomic>

struct FLogCategoryBase
{
	// CategoryName must outlive the category (it is a string literal in every DEFINE_LOG_CATEGORY).
	FLogCategoryBase(const TCHAR* CategoryName, ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity);
	~FLogCategoryBase();

	FLogCategoryBase(const FLogCategoryBase&) = delete;
	FLogCategoryBase& operator=(const FLogCategoryBase&) = delete;

	// True when a message of this verbosity would be dropped.
	bool IsSuppressed(ELogVerbosity::Type VerbosityLevel) const
	{
		return !((VerbosityLevel & ELogVerbosity::VerbosityMask) <= Verbosity.load(std::memory_order_relaxed));
	}

	FName GetCategoryName() const;

	// The name as given at definition, without going through FName.
	const TCHAR* GetCategoryNameText() const { return CategoryNameText; }

	ELogVerbosity::Type GetVerbosity() const { return ELogVerbosity::Type(Verbosity.load(std::memory_order_relaxed)); }

	// Never above the compile-time verbosity.
	void SetVerbosity(ELogVerbosity::Type Verbosity);

	ELogVerbosity::Type GetCompileTimeVerbosity() const { return CompileTimeVerbosity; }
	ELogVerbosity::Type GetDefaultVerbosity() const { return DefaultVerbosity; }

	// Back to the verbosity the category was defined with.
	void ResetToDefault() { SetVerbosity(DefaultVerbosity); }

private:
	const TCHAR* CategoryNameText;
	std::atomic<uint8> Verbosity;
	ELogVerbosity::Type DefaultVerbosity;
	ELogVerbosity::Type CompileTimeVerbosity;
};

template <ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity>
struct FLogCategory : public FLogCategoryBase
{
	static_assert((InDefaultVerbosity & ELogVerbosity::VerbosityMask) < ELogVerbosity::NumVerbosity, "Bogus default verbosity.");
	static_assert(InCompileTimeVerbosity < ELogVerbosity::NumVerbosity, "Bogus compile-time verbosity.");

	static constexpr ELogVerbosity::Type CompileTimeVerbosity = InCompileTimeVerbosity;

	FORCEINLINE FLogCategory(const TCHAR* InCategoryName)
		: FLogCategoryBase(InCategoryName, InDefaultVerbosity, InCompileTimeVerbosity)
	{
	}
};
