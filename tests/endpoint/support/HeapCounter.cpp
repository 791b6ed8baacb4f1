#include "HeapCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
	std::atomic<int64_t> GLive{0};
	std::atomic<int64_t> GPeak{0};

	// Every block carries a header of its alignment (at least 16 bytes) that ends with its size and where the
	// block the system gave starts, so any form of delete finds both.
	constexpr size_t MinAlignment = 16;

	void* Allocate(size_t Size, size_t Alignment, bool bThrow)
	{
		const size_t Header = Alignment > MinAlignment ? Alignment : MinAlignment;
		void* Base = nullptr;
		if (Size > SIZE_MAX - Header || posix_memalign(&Base, Header, Header + Size) != 0)
		{
			if (bThrow)
			{
				throw std::bad_alloc();
			}
			return nullptr;
		}
		char* Block = static_cast<char*>(Base) + Header;
		reinterpret_cast<size_t*>(Block)[-1] = Size;
		reinterpret_cast<void**>(Block)[-2] = Base;
		const int64_t Now = GLive.fetch_add(static_cast<int64_t>(Size)) + static_cast<int64_t>(Size);
		int64_t Seen = GPeak.load();
		while (Now > Seen && !GPeak.compare_exchange_weak(Seen, Now))
		{
		}
		return Block;
	}

	void Release(void* Block)
	{
		if (!Block)
		{
			return;
		}
		GLive.fetch_sub(static_cast<int64_t>(reinterpret_cast<size_t*>(Block)[-1]));
		std::free(reinterpret_cast<void**>(Block)[-2]);
	}
}

namespace HeapCounter
{
	int64_t LiveBytes() { return GLive.load(); }
	int64_t PeakBytes() { return GPeak.load(); }
	void ResetPeak() { GPeak.store(GLive.load()); }
}

void* operator new(size_t Size) { return Allocate(Size, MinAlignment, true); }
void* operator new[](size_t Size) { return Allocate(Size, MinAlignment, true); }
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size, MinAlignment, false); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size, MinAlignment, false); }
void* operator new(size_t Size, std::align_val_t Alignment) { return Allocate(Size, static_cast<size_t>(Alignment), true); }
void* operator new[](size_t Size, std::align_val_t Alignment) { return Allocate(Size, static_cast<size_t>(Alignment), true); }
void* operator new(size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { return Allocate(Size, static_cast<size_t>(Alignment), false); }
void* operator new[](size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { return Allocate(Size, static_cast<size_t>(Alignment), false); }

void operator delete(void* Block) noexcept { Release(Block); }
void operator delete[](void* Block) noexcept { Release(Block); }
void operator delete(void* Block, size_t) noexcept { Release(Block); }
void operator delete[](void* Block, size_t) noexcept { Release(Block); }
void operator delete(void* Block, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete[](void* Block, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete(void* Block, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void* Block, std::align_val_t) noexcept { Release(Block); }
void operator delete(void* Block, size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete[](void* Block, size_t, std::align_val_t) noexcept { Release(Block); }
void operator delete(void* Block, std::align_val_t, const std::nothrow_t&) noexcept { Release(Block); }
void operator delete[](void* Block, std::align_val_t, const std::nothrow_t&) noexcept { Release(Block); }
