// Stand-in for the engine's Delegates/IDelegateInstance.h: FDelegateHandle and the delegate instance interface.
#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"

#include <atomic>

// Identifies one binding; handles from different binds never compare equal. Default-constructed ones are invalid.
class FDelegateHandle
{
public:
	enum EGenerateNewHandleType
	{
		GenerateNewHandle
	};

	FDelegateHandle() = default;

	explicit FDelegateHandle(EGenerateNewHandleType)
		: ID(GenerateNewID())
	{
	}

	[[nodiscard]] bool IsValid() const { return ID != 0; }
	void Reset() { ID = 0; }

	friend bool operator==(const FDelegateHandle& A, const FDelegateHandle& B) { return A.ID == B.ID; }
	friend bool operator!=(const FDelegateHandle& A, const FDelegateHandle& B) { return A.ID != B.ID; }
	friend uint32 GetTypeHash(const FDelegateHandle& Handle) { return GetTypeHash(Handle.ID); }

private:
	static uint64 GenerateNewID()
	{
		static std::atomic<uint64> NextID{1};
		return NextID.fetch_add(1, std::memory_order_relaxed);
	}

	uint64 ID = 0;
};

class IDelegateInstance
{
public:
	virtual ~IDelegateInstance() = default;
	virtual FDelegateHandle GetHandle() const = 0;
	virtual bool IsSafeToExecute() const = 0;
	virtual bool HasSameObject(const void* InUserObject) const = 0;
	virtual const void* GetObjectForTimerManager() const = 0;
};
