// Stand-in for the engine's Misc/ITransaction.h: the undo record that UObject::Modify writes into (GUndo).
#pragma once

#include "CoreTypes.h"

class UObject;

class ITransaction
{
public:
	virtual ~ITransaction() = default;

	// Records the object's current state once per transaction, so that undo can bring it back.
	virtual void SaveObject(UObject* Object) = 0;
	virtual void SetPrimaryObject(UObject* Object) {}
};
