#include "Misc/FileHelper.h"

#include "Misc/Paths.h"
#include "OsText.h"
#include "StandIn/FileReads.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

using namespace StandIn::Os;

namespace
{
	std::atomic<int64> GLargestWholeFileRead{0};

	// read() that is not cut short by a signal: -1 only for a real error.
	ssize_t ReadRetrying(int Fd, void* Into, size_t Count)
	{
		for (;;)
		{
			const ssize_t Got = read(Fd, Into, Count);
			if (Got >= 0 || errno != EINTR)
			{
				return Got;
			}
		}
	}

	struct FClosesFd
	{
		int Fd;
		~FClosesFd() { close(Fd); }
	};

	// Reads the whole file into Out (a std::string or a byte TArray), which is emptied first.
	template <typename TOutput>
	bool ReadWholeFile(const TCHAR* Filename, TOutput& Out)
	{
		if (!Filename)
		{
			return false;
		}
		const int Fd = open(ToNative(Filename).c_str(), O_RDONLY | O_CLOEXEC);
		if (Fd < 0)
		{
			return false;
		}
		const FClosesFd Closes{Fd};
		struct stat St{};
		if (fstat(Fd, &St) != 0 || S_ISDIR(St.st_mode))
		{
			return false;
		}
		// Like the engine, a file past what one 32-bit array can hold is refused, never read.
		if (St.st_size > MAX_int32)
		{
			return false;
		}
		int64 Size = 0;
		if constexpr (std::is_same_v<TOutput, std::string>)
		{
			Out.clear();
			Out.reserve(static_cast<size_t>(St.st_size));
		}
		else
		{
			// Read straight into the array: a large file is held once, not copied over from a buffer.
			Out.SetNumUninitialized(static_cast<int32>(St.st_size));
			while (Size < St.st_size)
			{
				const ssize_t Got = ReadRetrying(Fd, Out.GetData() + Size, static_cast<size_t>(St.st_size - Size));
				if (Got < 0)
				{
					return false;
				}
				if (Got == 0)
				{
					break;
				}
				Size += Got;
			}
			// A file cut meanwhile is what was read; one that grew meanwhile goes on below.
			Out.SetNum(static_cast<int32>(Size));
		}
		char Buffer[65536];
		for (;;)
		{
			const ssize_t Got = ReadRetrying(Fd, Buffer, sizeof(Buffer));
			if (Got < 0)
			{
				return false;
			}
			if (Got == 0)
			{
				break;
			}
			if (Size + Got > MAX_int32)
			{
				Out = TOutput();
				return false;
			}
			if constexpr (std::is_same_v<TOutput, std::string>)
			{
				Out.append(Buffer, static_cast<size_t>(Got));
			}
			else
			{
				Out.Append(reinterpret_cast<const uint8*>(Buffer), static_cast<int32>(Got));
			}
			Size += Got;
		}
		StandIn::NoteWholeFileRead(Size);
		return true;
	}

	bool WriteWholeFile(const TCHAR* Filename, const void* Data, size_t Size, IFileManager* FileManager, uint32 WriteFlags)
	{
		if (!Filename || !*Filename)
		{
			return false;
		}
		IFileManager& Manager = FileManager ? *FileManager : IFileManager::Get();
		if (Manager.FileExists(Filename))
		{
			if (WriteFlags & FILEWRITE_NoReplaceExisting)
			{
				return false;
			}
			if (Manager.IsReadOnly(Filename))
			{
				if (!(WriteFlags & FILEWRITE_EvenIfReadOnly))
				{
					return false;
				}
				IPlatformFile::GetPlatformPhysical().SetReadOnly(Filename, false);
			}
		}
		const FString Folder = FPaths::GetPath(FString(Filename));
		if (Folder.Len() > 0)
		{
			Manager.MakeDirectory(*Folder, true);
		}
		int Flags = O_WRONLY | O_CREAT | O_CLOEXEC;
		Flags |= (WriteFlags & FILEWRITE_Append) ? O_APPEND : O_TRUNC;
		if (WriteFlags & FILEWRITE_NoReplaceExisting)
		{
			Flags |= O_EXCL;
		}
		const int Fd = open(ToNative(Filename).c_str(), Flags, 0666);
		if (Fd < 0)
		{
			return false;
		}
		const char* Cursor = static_cast<const char*>(Data);
		size_t Remaining = Size;
		while (Remaining > 0)
		{
			const ssize_t Put = write(Fd, Cursor, Remaining);
			if (Put < 0 && errno == EINTR)
			{
				continue;
			}
			if (Put <= 0)
			{
				close(Fd);
				return false;
			}
			Cursor += Put;
			Remaining -= static_cast<size_t>(Put);
		}
		return close(Fd) == 0;
	}

	bool IsPureAscii(std::u16string_view Text)
	{
		for (char16_t C : Text)
		{
			if (C > 0x7F)
			{
				return false;
			}
		}
		return true;
	}

	std::string EncodeText(std::u16string_view Text, FFileHelper::EEncodingOptions Encoding)
	{
		using EEncodingOptions = FFileHelper::EEncodingOptions;
		if (Encoding == EEncodingOptions::AutoDetect)
		{
			Encoding = IsPureAscii(Text) ? EEncodingOptions::ForceAnsi : EEncodingOptions::ForceUnicode;
		}
		std::string Bytes;
		switch (Encoding)
		{
		case EEncodingOptions::ForceAnsi:
		{
			Bytes.reserve(Text.size());
			const std::u32string CodePoints = Utf16ToUtf32(Text, nullptr);
			for (char32_t C : CodePoints)
			{
				Bytes.push_back(C <= 0x7F ? static_cast<char>(C) : '?');
			}
			break;
		}
		case EEncodingOptions::ForceUnicode:
			Bytes.reserve(2 + Text.size() * 2);
			Bytes.push_back(static_cast<char>(0xFF));
			Bytes.push_back(static_cast<char>(0xFE));
			for (char16_t C : Text)
			{
				Bytes.push_back(static_cast<char>(C & 0xFF));
				Bytes.push_back(static_cast<char>(C >> 8));
			}
			break;
		case EEncodingOptions::ForceUTF8:
			Bytes = "\xEF\xBB\xBF" + Utf16ToUtf8(Text);
			break;
		case EEncodingOptions::ForceUTF8WithoutBOM:
		default:
			Bytes = Utf16ToUtf8(Text);
			break;
		}
		return Bytes;
	}

	std::u16string DecodeText(const uint8* Buffer, size_t Size)
	{
		if (Size >= 2 && Buffer[0] == 0xFF && Buffer[1] == 0xFE)
		{
			std::u16string Text;
			Text.reserve((Size - 2) / 2);
			for (size_t Index = 2; Index + 1 < Size; Index += 2)
			{
				Text.push_back(static_cast<char16_t>(Buffer[Index] | (Buffer[Index + 1] << 8)));
			}
			return Text;
		}
		if (Size >= 2 && Buffer[0] == 0xFE && Buffer[1] == 0xFF)
		{
			std::u16string Text;
			Text.reserve((Size - 2) / 2);
			for (size_t Index = 2; Index + 1 < Size; Index += 2)
			{
				Text.push_back(static_cast<char16_t>((Buffer[Index] << 8) | Buffer[Index + 1]));
			}
			return Text;
		}
		size_t Start = 0;
		if (Size >= 3 && Buffer[0] == 0xEF && Buffer[1] == 0xBB && Buffer[2] == 0xBF)
		{
			Start = 3;
		}
		return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(Buffer) + Start, Size - Start));
	}
}

bool FFileHelper::LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags)
{
	if (!ReadWholeFile(Filename, Result))
	{
		Result.Empty();
		return false;
	}
	return true;
}

void FFileHelper::BufferToString(FString& Result, const uint8* Buffer, int32 Size)
{
	Result = ToFString(DecodeText(Buffer, Size > 0 ? static_cast<size_t>(Size) : 0));
}

bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename, EHashOptions VerifyFlags, uint32 ReadFlags)
{
	std::string Bytes;
	if (!ReadWholeFile(Filename, Bytes))
	{
		return false;
	}
	Result = ToFString(DecodeText(reinterpret_cast<const uint8*>(Bytes.data()), Bytes.size()));
	return true;
}

bool FFileHelper::LoadFileToString(FString& Result, IPlatformFile* PlatformFile, const TCHAR* Filename, EHashOptions VerifyFlags, uint32 ReadFlags)
{
	if (!PlatformFile || PlatformFile == &IPlatformFile::GetPlatformPhysical())
	{
		return LoadFileToString(Result, Filename, VerifyFlags, ReadFlags);
	}
	IFileHandle* Handle = PlatformFile->OpenRead(Filename);
	if (!Handle)
	{
		return false;
	}
	const int64 Size = Handle->Size();
	std::string Bytes(static_cast<size_t>(Size > 0 ? Size : 0), '\0');
	const bool bRead = Size <= 0 || Handle->Read(reinterpret_cast<uint8*>(Bytes.data()), Size);
	delete Handle;
	if (!bRead)
	{
		return false;
	}
	Result = ToFString(DecodeText(reinterpret_cast<const uint8*>(Bytes.data()), Bytes.size()));
	return true;
}

bool FFileHelper::LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename)
{
	FString Text;
	if (!LoadFileToString(Text, Filename))
	{
		return false;
	}
	Result.Empty();
	const std::u16string_view All = View(Text);
	size_t Start = 0;
	size_t Index = 0;
	while (Index < All.size())
	{
		const char16_t C = All[Index];
		if (C == u'\n' || C == u'\r')
		{
			Result.Add(ToFString(All.substr(Start, Index - Start)));
			Index += (C == u'\r' && Index + 1 < All.size() && All[Index + 1] == u'\n') ? 2 : 1;
			Start = Index;
			continue;
		}
		++Index;
	}
	if (Start < All.size())
	{
		Result.Add(ToFString(All.substr(Start)));
	}
	return true;
}

bool FFileHelper::SaveArrayToFile(TArrayView<const uint8> Array, const TCHAR* Filename, IFileManager* FileManager, uint32 WriteFlags)
{
	return WriteWholeFile(Filename, Array.GetData(), static_cast<size_t>(Array.Num()), FileManager, WriteFlags);
}

bool FFileHelper::SaveStringToFile(const FString& String, const TCHAR* Filename, EEncodingOptions EncodingOptions, IFileManager* FileManager, uint32 WriteFlags)
{
	const std::string Bytes = EncodeText(View(String), EncodingOptions);
	return WriteWholeFile(Filename, Bytes.data(), Bytes.size(), FileManager, WriteFlags);
}

bool FFileHelper::SaveStringArrayToFile(const TArray<FString>& Lines, const TCHAR* Filename, EEncodingOptions EncodingOptions, IFileManager* FileManager, uint32 WriteFlags)
{
	std::u16string All;
	for (const FString& Line : Lines)
	{
		All.append(View(Line));
		All.append(LINE_TERMINATOR);
	}
	const std::string Bytes = EncodeText(All, EncodingOptions);
	return WriteWholeFile(Filename, Bytes.data(), Bytes.size(), FileManager, WriteFlags);
}

int64 StandIn::LargestWholeFileRead()
{
	return GLargestWholeFileRead.load();
}

void StandIn::ResetLargestWholeFileRead()
{
	GLargestWholeFileRead.store(0);
}

void StandIn::NoteWholeFileRead(int64 Bytes)
{
	int64 Seen = GLargestWholeFileRead.load();
	while (Bytes > Seen && !GLargestWholeFileRead.compare_exchange_weak(Seen, Bytes))
	{
	}
}
