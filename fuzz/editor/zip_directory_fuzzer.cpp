// Zip archives come from the web and from users: the central-directory reader and the entry checks take
// any bytes without crashing, and never accept an entry that CheckEntry refuses.
#include "TessaronZipArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	TArray<uint8> Bytes;
	Bytes.Append(Data, static_cast<int32>(Size));
	FString Error;
	const bool bAccepted = TessaronZipDirectory::CheckArchiveBytes(Bytes, Error);

	const int64 ArchiveSize = Bytes.Num();
	auto Read = [&Bytes, ArchiveSize](int64 Offset, int64 Length, TArray<uint8>& Out)
	{
		if (Offset < 0 || Length < 0 || Offset > ArchiveSize || Length > ArchiveSize - Offset)
		{
			return false;
		}
		Out.Reset();
		Out.Append(Bytes.GetData() + Offset, static_cast<int32>(Length));
		return true;
	};
	TArray<TessaronZipDirectory::FEntry> Entries;
	if (bAccepted && TessaronZipDirectory::ReadEntries(ArchiveSize, Read, Entries, Error))
	{
		for (const TessaronZipDirectory::FEntry& Entry : Entries)
		{
			if (!TessaronZipDirectory::CheckEntry(Entry).IsEmpty())
			{
				std::abort();
			}
		}
	}
	return 0;
}
