// Stand-in for the engine's Containers/ContainersFwd.h: forward declarations of the containers with their defaults.
#pragma once

#include "CoreTypes.h"
#include "Containers/ContainerAllocationPolicies.h"

template <typename T, typename Allocator = FDefaultAllocator> class TArray;
template <typename T> using TArray64 = TArray<T, FDefaultAllocator64>;
template <typename T, typename SizeType = int32> class TArrayView;
template <typename T, typename SizeType = int32> using TConstArrayView = TArrayView<const T, SizeType>;
template <typename T> using TArrayView64 = TArrayView<T, int64>;
template <typename KeyType, typename ValueType, bool bInAllowDuplicateKeys> struct TDefaultMapHashableKeyFuncs;
template <typename ElementType, bool bInAllowDuplicateKeys = false> struct DefaultKeyFuncs;
template <typename InElementType, typename KeyFuncs = DefaultKeyFuncs<InElementType>, typename Allocator = FDefaultSetAllocator> class TSet;
template <typename InKeyType, typename InValueType, typename SetAllocator = FDefaultSetAllocator, typename KeyFuncs = TDefaultMapHashableKeyFuncs<InKeyType, InValueType, false>> class TMap;
template <typename KeyType, typename ValueType, typename SetAllocator = FDefaultSetAllocator, typename KeyFuncs = TDefaultMapHashableKeyFuncs<KeyType, ValueType, true>> class TMultiMap;
