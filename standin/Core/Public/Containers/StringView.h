// Stand-in for the engine's Containers/StringView.h: TStringView, a view of characters it does not own,
// and the views of TCHAR, ANSI and UTF-8 text.
#pragma once

#include "CoreTypes.h"

#include <string_view>

template <typename InCharType>
class TStringView
{
public:
	using ElementType = InCharType;

	constexpr TStringView() = default;

	// The text up to its terminating zero.
	constexpr TStringView(const ElementType* InData)
		: DataPtr(InData)
		, Size(InData ? static_cast<int32>(std::char_traits<ElementType>::length(InData)) : 0)
	{
	}

	// InSize characters from InData on, zeros included.
	constexpr TStringView(const ElementType* InData, int32 InSize)
		: DataPtr(InData)
		, Size(InSize)
	{
	}

	// Any contiguous range of these characters with GetData() and Len(), such as FString.
	template <typename RangeType>
		requires(!std::is_pointer_v<std::remove_cvref_t<RangeType>> && requires(const RangeType& Range) {
			{ Range.GetData() } -> std::convertible_to<const ElementType*>;
			{ Range.Len() } -> std::convertible_to<int32>;
		})
	constexpr TStringView(const RangeType& Range)
		: DataPtr(Range.GetData())
		, Size(Range.Len())
	{
	}

	constexpr const ElementType* GetData() const { return DataPtr; }
	constexpr int32 Len() const { return Size; }
	constexpr bool IsEmpty() const { return Size == 0; }
	constexpr const ElementType& operator[](int32 Index) const { return DataPtr[Index]; }

private:
	const ElementType* DataPtr = nullptr;
	int32 Size = 0;
};

using FStringView = TStringView<TCHAR>;
using FAnsiStringView = TStringView<ANSICHAR>;
using FUtf8StringView = TStringView<UTF8CHAR>;
