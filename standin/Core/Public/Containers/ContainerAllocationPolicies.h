// Stand-in for the engine's Containers/ContainerAllocationPolicies.h: allocator tags the containers accept.
#pragma once

#include "CoreTypes.h"

#include <type_traits>

// The stand-in containers always allocate on the heap; these types only exist so container
// declarations that name an allocator compile. The index type follows the allocator.
template <int IndexSize>
class TSizedHeapAllocator
{
public:
	using SizeType = std::conditional_t<IndexSize == 64, int64, int32>;
};

template <int IndexSize>
class TSizedDefaultAllocator : public TSizedHeapAllocator<IndexSize>
{
};

using FHeapAllocator = TSizedHeapAllocator<32>;
using FDefaultAllocator = TSizedDefaultAllocator<32>;
using FDefaultAllocator64 = TSizedDefaultAllocator<64>;

template <uint32 NumInlineElements, typename SecondaryAllocator = FDefaultAllocator>
class TInlineAllocator
{
public:
	using SizeType = int32;
};

template <uint32 NumInlineElements>
class TFixedAllocator
{
public:
	using SizeType = int32;
};

template <uint32 NumInlineElements>
class TInlineSetAllocator
{
public:
	using SizeType = int32;
};

template <uint32 NumInlineElements>
class TFixedSetAllocator
{
public:
	using SizeType = int32;
};

class FDefaultSetAllocator
{
public:
	using SizeType = int32;
};

class FDefaultSparseArrayAllocator
{
public:
	using SizeType = int32;
};

class FDefaultBitArrayAllocator
{
public:
	using SizeType = int32;
};

template <typename InElementAllocator = FDefaultAllocator, typename InBitArrayAllocator = FDefaultBitArrayAllocator>
class TSparseArrayAllocator
{
public:
	using SizeType = int32;
};

template <typename InSparseArrayAllocator = TSparseArrayAllocator<>, typename InHashAllocator = TInlineAllocator<1>, uint32 AverageNumberOfElementsPerHashBucket = 2, uint32 BaseNumberOfHashBuckets = 8, uint32 MinNumberOfHashedElements = 4>
class TSetAllocator
{
public:
	using SizeType = int32;
};

enum class EAllowShrinking : uint8
{
	No,
	Yes,
	Default = Yes,
};
