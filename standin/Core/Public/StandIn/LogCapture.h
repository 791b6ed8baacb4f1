// Stand-in only: records the log messages that pass their category's verbosity, for tests.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Logging/LogCategory.h"
#include "Logging/LogVerbosity.h"

#include <memory>

namespace StandIn
{
	// While alive, records every message (from any thread) that passes its category's verbosity.
	class FLogCapture
	{
	public:
		struct FLine
		{
			FString Category;
			ELogVerbosity::Type Verbosity;
			FString Message;
		};

		FLogCapture();
		~FLogCapture();

		FLogCapture(const FLogCapture&) = delete;
		FLogCapture& operator=(const FLogCapture&) = delete;

		TArray<FLine> GetLines() const;

		// Whether any message contains Substring (case-sensitive; the message text only).
		bool Contains(const FString& Substring) const;

		// How many messages contain Substring (case-sensitive; the message text only).
		int32 Count(const FString& Substring) const;

		int32 Num() const;
		void Clear();

		// Called by the logging core for each message that passed (Category is empty for GLog lines
		// written without one).
		void Record(const FString& Category, ELogVerbosity::Type Verbosity, const FString& Message);

	private:
		struct FImpl;
		std::unique_ptr<FImpl> Impl;
	};

	// Whether passing messages are also written to stderr (on by default).
	void SetLogToStderr(bool bEnabled);

	// A defined category by name (case-insensitive), or null.
	FLogCategoryBase* FindLogCategory(const FString& CategoryName);
}
