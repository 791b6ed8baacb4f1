// Stand-in for the engine's Templates/IdentityFunctor.h: a projection that returns its argument.
#pragma once

struct FIdentityFunctor
{
	template <typename T>
	constexpr T&& operator()(T&& Val) const
	{
		return static_cast<T&&>(Val);
	}
};
