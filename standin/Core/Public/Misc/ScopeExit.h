// Stand-in for the engine's Misc/ScopeExit.h: ON_SCOPE_EXIT { ... }; runs its block when the enclosing
// scope is left, by any way out.
#pragma once

#include <utility>

namespace ScopeExitSupport
{
	template <typename FuncType>
	class TScopeGuard
	{
	public:
		explicit TScopeGuard(FuncType&& InFunc)
			: Func(std::move(InFunc))
		{
		}
		~TScopeGuard() { Func(); }

		TScopeGuard(const TScopeGuard&) = delete;
		TScopeGuard& operator=(const TScopeGuard&) = delete;

	private:
		FuncType Func;
	};

	struct FScopeGuardSyntaxSupport
	{
		template <typename FuncType>
		TScopeGuard<FuncType> operator+(FuncType&& InFunc)
		{
			return TScopeGuard<FuncType>(std::forward<FuncType>(InFunc));
		}
	};
}

#define STANDIN_SCOPE_EXIT_JOIN_INNER(A, B) A##B
#define STANDIN_SCOPE_EXIT_JOIN(A, B) STANDIN_SCOPE_EXIT_JOIN_INNER(A, B)
#define ON_SCOPE_EXIT const auto STANDIN_SCOPE_EXIT_JOIN(ScopeGuard_, __LINE__) = ::ScopeExitSupport::FScopeGuardSyntaxSupport() + [&]()
