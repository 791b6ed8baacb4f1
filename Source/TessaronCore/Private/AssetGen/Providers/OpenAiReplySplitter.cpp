/*
 * Splits a saved JSON reply into its text and the images embedded in it. Split reads the file in
 * chunks and feeds them to an FSplitter, a byte-by-byte state machine whose state outlives a
 * chunk, so a key, an escape or a Base64 group may straddle two of them. Bytes outside images
 * collect in Text, while image characters are decoded into Pending and flushed to the open Writer.
 * Once Error is set the feeding stops and Split removes the files made so far. FileIndex reads
 * back the references left in the text.
 */
#include "AssetGen/Providers/OpenAiReplySplitter.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"
#include "TessaronOwnedFiles.h"

#include <string>

namespace OpenAiReplySplitterLocal
{
	constexpr int64 ReadChunkBytes = 1024 * 1024;
	constexpr int32 FlushBytes = 64 * 1024;
	// Longer strings are never the key; only this much of each is kept to compare.
	constexpr size_t KeyChars = 16;

	// Gives the 6-bit value of a Base64 character and -1 for anything else. That includes '=',
	// which TakeBase64 handles before it calls this, and line breaks, which therefore break an
	// image.
	int32 Sextet(uint8 Char)
	{
		if (Char >= 'A' && Char <= 'Z')
		{
			return Char - 'A';
		}
		if (Char >= 'a' && Char <= 'z')
		{
			return Char - 'a' + 26;
		}
		if (Char >= '0' && Char <= '9')
		{
			return Char - '0' + 52;
		}
		return Char == '+' ? 62 : (Char == '/' ? 63 : -1);
	}

	// The image folder lies in the project's Intermediate folder, which the user may have linked elsewhere (followed);
	// each image file is made where nothing is, before the writer opens it, so a link at its name is never written through.
	bool MakeImageFolder(const FString& Dir, FString& OutReason)
	{
		if (TessaronOwnedFiles::IsBelowProject(Dir))
		{
			return TessaronOwnedFiles::MakeFolders(TessaronOwnedFiles::ProjectRoot(), Dir, OutReason);
		}
		// Outside the project a folder that could not be made shows as the first image's write failure.
		IFileManager::Get().MakeDirectory(*Dir, true);
		return true;
	}

	bool ClaimImageFile(const FString& Path, FString& OutReason)
	{
		if (!TessaronOwnedFiles::IsBelowProject(Path))
		{
			return true;
		}
		const FString Root = TessaronOwnedFiles::ProjectRoot();
		// A regular file left by an earlier try of the same job goes first; a link there stops the split.
		return TessaronOwnedFiles::DeleteRegularFile(Root, Path, OutReason)
			&& TessaronOwnedFiles::WriteFile(Root, Path, TArrayView<const uint8>(), TessaronOwnedFiles::EWrite::CreateNew, OutReason);
	}

	bool IsJsonSpace(uint8 Char)
	{
		return Char == ' ' || Char == '\t' || Char == '\n' || Char == '\r';
	}

	// Knows just enough JSON to tell strings, keys and values apart; it does not check that the
	// reply is well formed, so that is left to whoever parses the text.
	class FSplitter
	{
	public:
		explicit FSplitter(const FString& InDir)
			: Dir(InDir)
		{
		}

		// After Finish or RemoveFiles no writer is open and this does nothing, which matters
		// because Split has moved Files away by then.
		~FSplitter() { CloseImage(false); }

		bool Feed(const uint8* Data, int64 Size)
		{
			for (int64 Index = 0; Index < Size && Error.IsEmpty(); ++Index)
			{
				Step(Data[Index]);
			}
			return Error.IsEmpty();
		}

		bool Finish()
		{
			// A reply cut off inside an image string: that image is broken, the text will not parse.
			if (State == EState::InImage || State == EState::InImageEscape)
			{
				CloseImage(false);
			}
			return Error.IsEmpty();
		}

		void RemoveFiles()
		{
			// The writer must let go of its file before the file can be deleted on every platform.
			// Closing may also blank the last name, which the loop then skips.
			CloseImage(false);
			for (const FString& File : Files)
			{
				if (!File.IsEmpty())
				{
					TessaronAssetGen::DeleteWrittenFile(File);
				}
			}
			Files.Reset();
		}

		std::string Text;
		// An image that turned out broken keeps its entry with an empty name, so the numbers of
		// the images after it still match their references.
		TArray<FString> Files;
		FString Error;

	private:
		enum class EState
		{
			Outside,
			InString,
			InStringEscape,
			InImage,
			InImageEscape,
		};
		enum class EKey
		{
			None,
			AfterString,
			AfterColon,
		};

		// Exactly MaxTextBytes bytes fit; the next one sets Error, which ends the loop in Feed.
		void Keep(uint8 Char)
		{
			if (static_cast<int64>(Text.size()) >= OpenAiReplySplitter::MaxTextBytes)
			{
				Error = FString::Printf(TEXT("the reply holds more than %lld bytes besides its images"), static_cast<long long>(OpenAiReplySplitter::MaxTextBytes));
				return;
			}
			Text.push_back(static_cast<char>(Char));
		}

		void Step(uint8 Char)
		{
			switch (State)
			{
			case EState::Outside:
				if (Char == '"')
				{
					// A string is an image only as the value directly behind the key, with nothing
					// but space and one colon between. In {"b64_json": null, "a": "b"} the 'n'
					// resets Key, so the later strings stay ordinary text.
					const bool bImage = Key == EKey::AfterColon && bKeyIsImage;
					Key = EKey::None;
					if (bImage)
					{
						OpenImage();
						return;
					}
					State = EState::InString;
					Current.clear();
					bCurrentEscaped = false;
					Keep(Char);
					return;
				}
				if (Char == ':' && Key == EKey::AfterString)
				{
					Key = EKey::AfterColon;
				}
				else if (!IsJsonSpace(Char))
				{
					Key = EKey::None;
				}
				Keep(Char);
				return;
			case EState::InString:
				Keep(Char);
				if (Char == '\\')
				{
					State = EState::InStringEscape;
				}
				else if (Char == '"')
				{
					State = EState::Outside;
					Key = EKey::AfterString;
					// Escapes are not decoded, so a string that holds one never counts as the key,
					// even if it would spell it.
					bKeyIsImage = !bCurrentEscaped && Current == "b64_json";
				}
				else if (Current.size() <= KeyChars)
				{
					// Current stops growing at 17 bytes. The key has eight, so a cut string can
					// never compare equal to it.
					Current.push_back(static_cast<char>(Char));
				}
				return;
			case EState::InStringEscape:
				Keep(Char);
				bCurrentEscaped = true;
				State = EState::InString;
				return;
			case EState::InImage:
				if (Char == '"')
				{
					CloseImage(true);
					State = EState::Outside;
					Keep(Char);
				}
				else if (Char == '\\')
				{
					State = EState::InImageEscape;
				}
				else
				{
					TakeBase64(Char);
				}
				return;
			case EState::InImageEscape:
				State = EState::InImage;
				// JSON may write "/" as "\/"; any other escape has no place in Base64.
				if (Char == '/')
				{
					TakeBase64(Char);
				}
				else
				{
					bBroken = true;
				}
				return;
			}
		}

		void OpenImage()
		{
			State = EState::InImage;
			// Files.Num() before the Add is both the number in the file name and the one in the
			// reference: the second image goes to b64_1.bin and is named "#1". Entries are not
			// removed during a split, so no number comes twice.
			const FString Path = Dir / FString::Printf(TEXT("b64_%d.bin"), Files.Num());
			FString Reason;
			if (!ClaimImageFile(Path, Reason))
			{
				Error = FString::Printf(TEXT("could not write %s: %s"), *Path, *Reason);
				return;
			}
			Writer.Reset(IFileManager::Get().CreateFileWriter(*Path));
			if (!Writer)
			{
				Error = FString::Printf(TEXT("could not write %s"), *Path);
				return;
			}
			Files.Add(Path);
			// Only the opening quote is written here; Step keeps the closing one when the image
			// string ends.
			const std::string Reference = "\"#" + std::to_string(Files.Num() - 1);
			for (const char Char : Reference)
			{
				Keep(static_cast<uint8>(Char));
			}
			bBroken = false;
			QuadFill = 0;
			Padding = 0;
			Pending.Reset();
		}

		void TakeBase64(uint8 Char)
		{
			// The rest of a broken string is dropped, but Step still scans it for the closing
			// quote, so the text resumes at the right place.
			if (bBroken)
			{
				return;
			}
			if (Char == '=')
			{
				// Padding fills the last one or two places of the last group only.
				if (QuadFill < 2 || ++Padding > 2)
				{
					bBroken = true;
					return;
				}
				Quad[QuadFill++] = 0;
			}
			else
			{
				const int32 Value = Sextet(Char);
				if (Value < 0 || Padding > 0 || bEnded)
				{
					bBroken = true;
					return;
				}
				Quad[QuadFill++] = static_cast<uint8>(Value);
			}
			if (QuadFill < 4)
			{
				return;
			}
			// Four 6-bit values make three bytes: "TWFu" is 19, 22, 5, 46 and gives 77, 97, 110.
			// Each '=' counts as zero and takes one byte off the end, so "TQ==" yields only the
			// 77.
			const uint8 Decoded[3] = {static_cast<uint8>((Quad[0] << 2) | (Quad[1] >> 4)), static_cast<uint8>(((Quad[1] & 0x0F) << 4) | (Quad[2] >> 2)),
				static_cast<uint8>(((Quad[2] & 0x03) << 6) | Quad[3])};
			Pending.Append(Decoded, 3 - Padding);
			bEnded = Padding > 0;
			QuadFill = 0;
			if (Pending.Num() >= FlushBytes)
			{
				Flush();
			}
		}

		void Flush()
		{
			if (Writer && Pending.Num() > 0)
			{
				Writer->Serialize(Pending.GetData(), Pending.Num());
				if (Writer->IsError())
				{
					Error = FString::Printf(TEXT("could not write %s"), *Files.Last());
				}
			}
			Pending.Reset();
		}

		// bComplete: the string ended; a broken or unfinished one leaves no file, only its empty name.
		void CloseImage(bool bComplete)
		{
			if (!Writer)
			{
				return;
			}
			Flush();
			// Close stands before the test of Error so that the file is released even after a
			// failed write; the delete below relies on that.
			const bool bClosed = Writer->Close() && Error.IsEmpty();
			Writer.Reset();
			if (!bClosed && Error.IsEmpty())
			{
				Error = FString::Printf(TEXT("could not write %s"), *Files.Last());
			}
			// A group left unfilled also counts as broken, so Base64 without its padding, such as
			// "TWE", is refused. An empty string passes and keeps an empty file.
			if (!bComplete || bBroken || QuadFill != 0 || !bClosed)
			{
				TessaronAssetGen::DeleteWrittenFile(Files.Last());
				Files.Last().Empty();
			}
			bEnded = false;
		}

		const FString Dir;
		EState State = EState::Outside;
		EKey Key = EKey::None;
		bool bKeyIsImage = false;
		std::string Current;
		bool bCurrentEscaped = false;
		TUniquePtr<FArchive> Writer;
		TArray<uint8> Pending;
		uint8 Quad[4] = {0, 0, 0, 0};
		int32 QuadFill = 0;
		int32 Padding = 0;
		bool bEnded = false;
		bool bBroken = false;
	};
}

bool OpenAiReplySplitter::Split(const FString& ReplyPath, const FString& OutDir, FOpenAiSplitReply& Out, FString& OutError)
{
	using namespace OpenAiReplySplitterLocal;
	Out = FOpenAiSplitReply();
	TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*ReplyPath));
	if (!Reader)
	{
		OutError = FString::Printf(TEXT("could not read %s"), *ReplyPath);
		return false;
	}
	FString FolderReason;
	if (!MakeImageFolder(OutDir, FolderReason))
	{
		OutError = FString::Printf(TEXT("could not create %s: %s"), *OutDir, *FolderReason);
		return false;
	}
	FSplitter Splitter(OutDir);
	TArray<uint8> Chunk;
	const int64 Total = Reader->TotalSize();
	for (int64 Offset = 0; Offset < Total;)
	{
		const int64 Count = FMath::Min(ReadChunkBytes, Total - Offset);
		Chunk.SetNumUninitialized(static_cast<int32>(Count));
		Reader->Serialize(Chunk.GetData(), Count);
		if (Reader->IsError())
		{
			// Stored in the splitter so that read, write and size failures all go through the one
			// clean-up after the loop.
			Splitter.Error = FString::Printf(TEXT("could not read %s"), *ReplyPath);
			break;
		}
		if (!Splitter.Feed(Chunk.GetData(), Count))
		{
			break;
		}
		Offset += Count;
	}
	if (!Splitter.Error.IsEmpty() || !Splitter.Finish())
	{
		OutError = Splitter.Error;
		Splitter.RemoveFiles();
		return false;
	}
	// Converted in one go at the end, since a chunk border may cut a multi-byte character. The
	// cast cannot overflow because Keep limits the size of Text.
	const FUTF8ToTCHAR Converted(Splitter.Text.data(), static_cast<int32>(Splitter.Text.size()));
	Out.Json = FString(Converted.Length(), Converted.Get());
	Out.Files = MoveTemp(Splitter.Files);
	return true;
}

int32 OpenAiReplySplitter::FileIndex(const FString& Value)
{
	// At most six digits pass, so Index stays at or below 999999 and cannot overflow. Whether a
	// file with that number exists is for the caller to check.
	if (Value.Len() < 2 || Value.Len() > 7 || Value[0] != TEXT('#'))
	{
		return INDEX_NONE;
	}
	int32 Index = 0;
	for (int32 Position = 1; Position < Value.Len(); ++Position)
	{
		if (Value[Position] < TEXT('0') || Value[Position] > TEXT('9'))
		{
			return INDEX_NONE;
		}
		Index = Index * 10 + (Value[Position] - TEXT('0'));
	}
	return Index;
}
