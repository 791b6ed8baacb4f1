/*
 * Loads files into memory under a size bound and refuses whatever is not a regular file. Open gets
 * a handle from the platform and passes it to Adopt, which checks the type on that very handle and
 * keeps it with its size. LoadOpened then reads chunks until the end, an error or the bound, and
 * LoadFile and LoadFileToString put a path and a text conversion around it. Both platform versions
 * of FReader use -1 for no open handle.
 */
#include "Instance/TessaronRegularFiles.h"

#include "Containers/StringConv.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#if PLATFORM_WINDOWS
#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include "Windows/HideWindowsPlatformTypes.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TessaronRegularFiles
{
	FReader::~FReader()
	{
		Close();
	}

#if PLATFORM_WINDOWS
	EOpen FReader::Open(const FString& Path)
	{
		Close();
		const FString Full = FPaths::ConvertRelativePathToFull(Path);
		// Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; sharing everything keeps a writer that
		// replaces the file from failing while it is read.
		HANDLE File = ::CreateFileW(*Full, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
			FILE_ATTRIBUTE_NORMAL, nullptr);
		if (File == INVALID_HANDLE_VALUE)
		{
			const DWORD Error = ::GetLastError();
			return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND ? EOpen::Missing : EOpen::Failed;
		}
		return Adopt(reinterpret_cast<intptr_t>(File));
	}

	EOpen FReader::Adopt(intptr_t OpenedHandle)
	{
		Close();
		const HANDLE File = reinterpret_cast<HANDLE>(OpenedHandle);
		LARGE_INTEGER Size;
		if (::GetFileType(File) != FILE_TYPE_DISK || !::GetFileSizeEx(File, &Size))
		{
			::CloseHandle(File);
			return EOpen::NotRegular;
		}
		// Stored only once the checks have passed: a refused handle is already closed, and keeping
		// it would make the destructor close it a second time.
		Handle = OpenedHandle;
		FileSize = Size.QuadPart;
		return EOpen::Opened;
	}

	int64 FReader::Read(void* Buffer, int64 Count)
	{
		if (Handle == -1)
		{
			return -1;
		}
		DWORD Done = 0;
		// ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. A result shorter than
		// Count is therefore not the end of the file; only 0 is.
		const DWORD Want = static_cast<DWORD>(FMath::Min<int64>(Count, 1 << 30));
		if (!::ReadFile(reinterpret_cast<HANDLE>(Handle), Buffer, Want, &Done, nullptr))
		{
			return -1;
		}
		return Done;
	}

	void FReader::Close()
	{
		if (Handle != -1)
		{
			::CloseHandle(reinterpret_cast<HANDLE>(Handle));
			Handle = -1;
		}
	}
#else
	EOpen FReader::Open(const FString& Path)
	{
		Close();
		const FTCHARToUTF8 Name(*FPaths::ConvertRelativePathToFull(Path));
		// O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer, for ever.
		const int Descriptor = ::open(Name.Get(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
		if (Descriptor < 0)
		{
			return errno == ENOENT || errno == ENOTDIR ? EOpen::Missing : EOpen::Failed;
		}
		return Adopt(Descriptor);
	}

	EOpen FReader::Adopt(intptr_t OpenedHandle)
	{
		Close();
		const int Descriptor = static_cast<int>(OpenedHandle);
		struct stat Stat;
		if (::fstat(Descriptor, &Stat) != 0 || !S_ISREG(Stat.st_mode))
		{
			::close(Descriptor);
			return EOpen::NotRegular;
		}
		// Regular files never block; reads go back to the ordinary mode.
		::fcntl(Descriptor, F_SETFL, ::fcntl(Descriptor, F_GETFL) & ~O_NONBLOCK);
		Handle = Descriptor;
		FileSize = static_cast<int64>(Stat.st_size);
		return EOpen::Opened;
	}

	int64 FReader::Read(void* Buffer, int64 Count)
	{
		if (Handle == -1)
		{
			return -1;
		}
		for (;;)
		{
			const ssize_t Done = ::read(static_cast<int>(Handle), Buffer, static_cast<size_t>(FMath::Min<int64>(Count, 1 << 30)));
			// A signal interrupted the call before it read anything, so the read is repeated
			// instead of being reported as an error.
			if (Done < 0 && errno == EINTR)
			{
				continue;
			}
			return Done;
		}
	}

	void FReader::Close()
	{
		if (Handle != -1)
		{
			::close(static_cast<int>(Handle));
			Handle = -1;
		}
	}
#endif

	EOpen LoadFile(const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes)
	{
		OutBytes.Reset();
		FReader Reader;
		const EOpen Opened = Reader.Open(Path);
		if (Opened != EOpen::Opened)
		{
			return Opened;
		}
		return LoadOpened(Reader, MaxBytes, OutBytes);
	}

	EOpen LoadOpened(FReader& Reader, int64 MaxBytes, TArray<uint8>& OutBytes)
	{
		OutBytes.Reset();
		// Keeps Bound + 1 within an int32 array size: a MaxBytes of MAX_int32 becomes MAX_int32 -
		// 1. A negative MaxBytes becomes 0, which lets only empty files through.
		const int64 Bound = FMath::Clamp<int64>(MaxBytes, 0, MAX_int32 - 1);
		if (Reader.Size() > Bound)
		{
			return EOpen::TooLarge;
		}
		// The file may grow while it is read: read one byte past the bound to notice.
		OutBytes.SetNumUninitialized(static_cast<int32>(FMath::Min<int64>(Reader.Size(), Bound) + 1));
		int64 Filled = 0;
		for (;;)
		{
			const int64 Done = Reader.Read(OutBytes.GetData() + Filled, OutBytes.Num() - Filled);
			if (Done < 0)
			{
				OutBytes.Reset();
				return EOpen::Failed;
			}
			if (Done == 0)
			{
				break;
			}
			Filled += Done;
			if (Filled > Bound)
			{
				OutBytes.Reset();
				return EOpen::TooLarge;
			}
			// The buffer must grow before the next read, because asking for 0 bytes returns 0 and
			// would look like the end. With a bound of 100, a file of 10 bytes starts with a
			// buffer of 11; if the file keeps growing, the buffer goes to 22, 44, 88 and 101, and
			// filling all 101 gives TooLarge.
			if (Filled == OutBytes.Num())
			{
				OutBytes.SetNumUninitialized(static_cast<int32>(FMath::Min<int64>(Filled * 2, Bound + 1)));
			}
		}
		OutBytes.SetNum(static_cast<int32>(Filled));
		return EOpen::Opened;
	}

	EOpen LoadFileToString(const FString& Path, int64 MaxBytes, FString& OutText)
	{
		OutText.Reset();
		TArray<uint8> Bytes;
		const EOpen Result = LoadFile(Path, MaxBytes, Bytes);
		if (Result == EOpen::Opened)
		{
			FFileHelper::BufferToString(OutText, Bytes.GetData(), Bytes.Num());
		}
		return Result;
	}
}
