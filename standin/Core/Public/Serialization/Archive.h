// Stand-in for the engine's Serialization/Archive.h: FArchive as a byte stream (the file readers and writers
// of IFileManager, the body stream of an HTTP request). Only raw Serialize is provided, not operator<<.
#pragma once

#include "CoreTypes.h"

class FArchive
{
public:
	virtual ~FArchive() = default;

	// Reads into or writes from V, by the archive's direction.
	virtual void Serialize(void* V, int64 Length) {}
	virtual int64 Tell() { return -1; }
	virtual int64 TotalSize() { return -1; }
	virtual void Seek(int64 InPos) {}
	virtual void Flush() {}
	// Ends the stream; false when it is in error (a failed write surfaces here at the latest).
	virtual bool Close() { return !ArIsError; }

	bool IsLoading() const { return ArIsLoading; }
	bool IsSaving() const { return ArIsSaving; }
	bool IsError() const { return ArIsError; }
	void SetError() { ArIsError = true; }
	void ClearError() { ArIsError = false; }
	bool AtEnd()
	{
		const int64 Pos = Tell();
		return Pos != -1 && Pos >= TotalSize();
	}

protected:
	bool ArIsLoading = false;
	bool ArIsSaving = false;
	bool ArIsError = false;
};
