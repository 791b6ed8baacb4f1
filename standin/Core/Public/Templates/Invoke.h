// Stand-in for the engine's Templates/Invoke.h: calls functions, member functions and member pointers alike.
#pragma once

#include <functional>
#include <type_traits>

template <typename FuncType, typename... ArgTypes>
constexpr decltype(auto) Invoke(FuncType&& Func, ArgTypes&&... Args)
{
	return std::invoke(static_cast<FuncType&&>(Func), static_cast<ArgTypes&&>(Args)...);
}

template <typename FuncType, typename... ArgTypes>
using TInvokeResult_T = std::invoke_result_t<FuncType, ArgTypes...>;

template <typename FuncType, typename... ArgTypes>
struct TInvokeResult
{
	using Type = std::invoke_result_t<FuncType, ArgTypes...>;
};
