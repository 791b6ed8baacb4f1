// Stand-in for the engine's Templates/Casts.h: checked and unchecked casts between object classes.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include <type_traits>

template <typename To, typename From>
To* Cast(From* Src)
{
	if constexpr (std::is_base_of_v<To, From>)
	{
		return Src;
	}
	else
	{
		return Src && Src->IsA(To::StaticClass()) ? static_cast<To*>(Src) : nullptr;
	}
}

template <typename To, typename From>
const To* Cast(const From* Src)
{
	return Cast<To>(const_cast<From*>(Src));
}

template <typename To, typename From>
To* CastChecked(From* Src)
{
	To* Result = Cast<To>(Src);
	check(Result);
	return Result;
}

template <typename To, typename From>
To* ExactCast(From* Src)
{
	return Src && Src->GetClass() == To::StaticClass() ? static_cast<To*>(Src) : nullptr;
}
