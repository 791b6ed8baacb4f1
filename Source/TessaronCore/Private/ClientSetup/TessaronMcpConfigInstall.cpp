#include "TessaronMcpConfigInstall.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TessaronJsonUtils.h"
#include "TessaronOwnedFiles.h"
#include "ClientSetup/TessaronMcpConfigText.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Instance/TessaronRegularFiles.h"
#include "TessaronPlugin.h"
#include "TessaronSettings.h"

namespace TessaronMcpConfigInstall
{
	const TCHAR* const ProxyNames[] = { TEXT("dravik_proxy"), TEXT("tessaron_proxy") };
	const TCHAR* const ScriptExtensions[] = { TEXT("exe"), TEXT("sh"), TEXT("bat"), TEXT("cmd"), TEXT("py") };

	// What follows the last "/" or "\".
	FString FileNamePart(const FString& Text)
	{
		int32 Cut = INDEX_NONE;
		for (int32 Index = Text.Len() - 1; Index >= 0; --Index)
		{
			if (Text[Index] == TEXT('/') || Text[Index] == TEXT('\\'))
			{
				Cut = Index;
				break;
			}
		}
		return Text.Mid(Cut + 1);
	}

	bool NamesProxy(const FString& Text)
	{
		const FString Leaf = FileNamePart(Text);
		for (const TCHAR* Name : ProxyNames)
		{
			if (Leaf.StartsWith(Name, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	// Whether a candidate (trimmed, forward slashes) is a path this editor can check on disk, rather than a
	// search-path leaf, a client-side variable, a URL or a package name.
	bool IsCheckablePath(const FString& Text)
	{
		if (Text.IsEmpty() || Text.StartsWith(TEXT("~")))
		{
			return false;
		}
		for (const TCHAR* Marker : { TEXT("$"), TEXT("%"), TEXT("{"), TEXT("}"), TEXT("://") })
		{
			if (Text.Contains(Marker))
			{
				return false;
			}
		}
		const FString Leaf = FileNamePart(Text);
		int32 Dot = INDEX_NONE;
		if (Leaf.FindLastChar(TEXT('.'), Dot))
		{
			const FString Extension = Leaf.Mid(Dot + 1);
			bool bKnown = false;
			for (const TCHAR* Allowed : ScriptExtensions)
			{
				bKnown |= Extension.Equals(Allowed, ESearchCase::IgnoreCase);
			}
			if (!bKnown)
			{
				return false;
			}
		}
		if (!Text.Contains(TEXT("/")))
		{
			return false;
		}
		if (FPaths::IsRelative(Text))
		{
			TArray<FString> Segments;
			Text.ParseIntoArray(Segments, TEXT("/"));
			bool bInToolFolder = false;
			for (const FString& Segment : Segments)
			{
				bInToolFolder |= Segment.Equals(TEXT("Binaries"), ESearchCase::IgnoreCase) || Segment.Equals(TEXT("Scripts"), ESearchCase::IgnoreCase);
			}
			return bInToolFolder;
		}
		return true;
	}

	// The project folder, absolute, ending in "/".
	FString ProjectDirFull()
	{
		FString Dir = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		if (!Dir.EndsWith(TEXT("/")))
		{
			Dir += TEXT("/");
		}
		return Dir;
	}

	// The file's text, or false when its bytes would not come back unchanged: bytes that are not UTF-8 decode
	// to replacement characters, and a splice would write those over the user's own text.
	bool LoadConfigText(const FString& Path, FString& OutText)
	{
		TArray<uint8> Bytes;
		// The project's own file: a FIFO or a device there must not hold the editor's start.
		if (TessaronRegularFiles::LoadFile(Path, TessaronRegularFiles::SmallFileBytes, Bytes) != TessaronRegularFiles::EOpen::Opened)
		{
			return false;
		}
		FFileHelper::BufferToString(OutText, Bytes.GetData(), Bytes.Num());
		if (Bytes.Num() >= 2 && ((Bytes[0] == 0xFF && Bytes[1] == 0xFE) || (Bytes[0] == 0xFE && Bytes[1] == 0xFF)))
		{
			return true;
		}
		const int32 Start = (Bytes.Num() >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF) ? 3 : 0;
		const FTCHARToUTF8 Utf8(*OutText, OutText.Len());
		return Utf8.Length() == Bytes.Num() - Start && FMemory::Memcmp(Utf8.Get(), Bytes.GetData() + Start, Utf8.Length()) == 0;
	}

	// Temporary file beside the target, then a replacing move: a failed write leaves the old file. A .mcp.json
	// that is a link to a regular file (one shared between projects, say) is written through: its target gets the
	// new text, keeping its own access rights, and the link stays a link.
	// True, with the refusal, when Path is a link that leads to no regular file: to nothing, a folder, a FIFO or a
	// device. Such a .mcp.json is neither read nor written.
	bool IsLinkToNoRegularFile(const FString& Path, FString& OutRefusal)
	{
		TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
		FString Error;
		if (!TessaronOwnedFiles::Inspect(TessaronOwnedFiles::ProjectRoot(), Path, Kind, Error) || Kind != TessaronOwnedFiles::EKind::Link)
		{
			return false;
		}
		const FString Target = TessaronPlatformFiles::ResolveLinks(Path);
		TessaronRegularFiles::FReader Probe;
		if (!Target.IsEmpty() && Probe.Open(Target) == TessaronRegularFiles::EOpen::Opened)
		{
			return false;
		}
		OutRefusal = FString::Printf(TEXT("%s is a symbolic link that leads to no regular file (to nothing, a folder, a FIFO or a device); it is left as "
										  "it is: make it a regular file, or a link to one"), *Path);
		return true;
	}

	bool WriteThroughLink(const FString& Path, const FString& Text, FString& OutError)
	{
		if (IsLinkToNoRegularFile(Path, OutError))
		{
			return false;
		}
		const FString Target = TessaronPlatformFiles::ResolveLinks(Path);
		const FString TempPath = FString::Printf(TEXT("%s.%u.tmp"), *Target, FPlatformProcess::GetCurrentProcessId());
		// The name is easy to guess, and the project may have come from anywhere: whatever sits there (a link
		// to one of the user's files, say) goes, so that the text is written to a file of our own.
		IFileManager::Get().Delete(*TempPath, false, false, true);
		// An existing file may hold other servers' tokens: its text is never open to others on the way.
		if (!TessaronPlatformFiles::SaveOwnerOnly(TempPath, Text))
		{
			OutError = FString::Printf(TEXT("could not write %s"), *TempPath);
			return false;
		}
		if (!TessaronPlatformFiles::ReplaceKeepingAccess(Target, TempPath))
		{
			IFileManager::Get().Delete(*TempPath, false, true, true);
			OutError = FString::Printf(TEXT("could not replace %s"), *Target);
			return false;
		}
		return true;
	}

	// A new file is created only where nothing is, and an existing one replaced only when it is a regular file
	// (or a link to one, above): a FIFO or a device at the name, or a link to one or to nothing, is refused.
	bool WriteFileAtomically(const FString& Path, const FString& Text, FString& OutError)
	{
		const FString ProjectRoot = TessaronOwnedFiles::ProjectRoot();
		TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
		if (!TessaronOwnedFiles::Inspect(ProjectRoot, Path, Kind, OutError))
		{
			return false;
		}
		switch (Kind)
		{
		case TessaronOwnedFiles::EKind::Link:
			return WriteThroughLink(Path, Text, OutError);
		case TessaronOwnedFiles::EKind::Missing:
		case TessaronOwnedFiles::EKind::File:
			break;
		default:
			// A folder, a FIFO or a device: never replaced.
			OutError = FString::Printf(TEXT("could not replace %s: it is %s, not a regular file, and is left as it is; move it away and try again"), *Path,
				Kind == TessaronOwnedFiles::EKind::Folder ? TEXT("a folder") : TEXT("a FIFO, socket or device"));
			return false;
		}
		// The temporary name keeps its documented form; whatever the project put there goes first, as an entry.
		const FString TempName = FString::Printf(TEXT("%s.%u.tmp"), *FPaths::GetCleanFilename(Path), FPlatformProcess::GetCurrentProcessId());
		FString Error;
		if (TessaronOwnedFiles::WriteText(ProjectRoot, Path, Text, false,
				Kind == TessaronOwnedFiles::EKind::File ? TessaronOwnedFiles::EWrite::CreateOrReplace : TessaronOwnedFiles::EWrite::CreateNew, Error, TempName))
		{
			return true;
		}
		// The detail names the step that failed (the temporary file, or the move onto the name) with the system's reason:
		// a full or read-only disk is the user's to mend, and the file is left as it was.
		OutError = Error.StartsWith(TEXT("could not ")) ? Error : FString::Printf(TEXT("could not replace %s"), *Path);
		return false;
	}

	void WriteAndReport(TessaronMcpConfig::FInstallResult& Result, const FString& Text, const TCHAR* AddedDetail)
	{
		FString Error;
		if (WriteFileAtomically(Result.ConfigPath, Text, Error))
		{
			Result.Outcome = TessaronMcpConfig::EInstallOutcome::Added;
			Result.Detail = AddedDetail;
		}
		else
		{
			Result.Outcome = TessaronMcpConfig::EInstallOutcome::WriteFailed;
			Result.Detail = Error;
		}
	}

	// Reports on an existing "dravik" entry; it is never changed.
	void ExamineExistingEntry(TessaronMcpConfig::FInstallResult& Result, const TSharedPtr<FJsonValue>& EntryValue)
	{
		using TessaronMcpConfig::EInstallOutcome;
		const TSharedPtr<FJsonObject>* Entry = nullptr;
		FString Command;
		if (!EntryValue.IsValid() || !EntryValue->TryGetObject(Entry) || !(*Entry)->TryGetStringField(TEXT("command"), Command))
		{
			Result.Outcome = EInstallOutcome::AlreadyPresent;
			Result.Detail = TEXT("existing entry uses a non-command transport");
			return;
		}
		TArray<FString> Args;
		const TArray<TSharedPtr<FJsonValue>>* ArgValues = nullptr;
		if ((*Entry)->TryGetArrayField(TEXT("args"), ArgValues))
		{
			for (const TSharedPtr<FJsonValue>& Value : *ArgValues)
			{
				FString Arg;
				if (Value.IsValid() && Value->TryGetString(Arg))
				{
					Args.Add(Arg);
				}
			}
		}
		Result.ExistingCommand = Command;

		const FString ProjectDir = ProjectDirFull();
		const FString CommandFull = FPaths::IsRelative(Command) ? FPaths::ConvertRelativePathToFull(ProjectDir, Command) : Command;
		const bool bOurs = FPaths::IsSamePath(CommandFull, Result.ProxyBinaryPath) || TessaronMcpConfig::EntryReferencesDravikProxy(Command, Args);
		if (!bOurs)
		{
			Result.Outcome = EInstallOutcome::AlreadyPresentDiffers;
			Result.Detail = FString::Printf(TEXT("points at %s"), *Command);
			return;
		}
		const FString Resolved = TessaronMcpConfig::ResolveConfiguredProxyPath(Command, Args, ProjectDir);
		if (Resolved.IsEmpty() || IFileManager::Get().FileExists(*Resolved))
		{
			Result.Outcome = EInstallOutcome::AlreadyPresent;
			Result.Detail = TEXT("already configured");
		}
		else
		{
			Result.Outcome = EInstallOutcome::ConfiguredProxyMissing;
			Result.Detail = FString::Printf(TEXT("configured proxy not on disk: %s"), *Resolved);
		}
	}
}

namespace TessaronMcpConfigText
{
	FString EscapeCommand(const FString& Command)
	{
		FString Out;
		Out.Reserve(Command.Len() + 8);
		for (const TCHAR Char : Command)
		{
			switch (Char)
			{
			case TEXT('\t'): Out += TEXT("\\t"); break;
			case TEXT('\n'): Out += TEXT("\\n"); break;
			case TEXT('\r'): Out += TEXT("\\r"); break;
			case TEXT('"'): Out += TEXT("\\\""); break;
			case TEXT('\\'): Out += TEXT("\\\\"); break;
			default: Out.AppendChar(Char); break;
			}
		}
		return Out;
	}
}

namespace TessaronMcpConfig
{
	const TCHAR* ToString(EInstallOutcome Outcome)
	{
		switch (Outcome)
		{
		case EInstallOutcome::Disabled: return TEXT("Disabled");
		case EInstallOutcome::Added: return TEXT("Added");
		case EInstallOutcome::AlreadyPresent: return TEXT("AlreadyPresent");
		case EInstallOutcome::AlreadyPresentDiffers: return TEXT("AlreadyPresentDiffers");
		case EInstallOutcome::ParseFailed: return TEXT("ParseFailed");
		case EInstallOutcome::NotAnObject: return TEXT("NotAnObject");
		case EInstallOutcome::SpliceVerifyFailed: return TEXT("SpliceVerifyFailed");
		case EInstallOutcome::PluginNotMounted: return TEXT("PluginNotMounted");
		case EInstallOutcome::ProxyBinaryMissing: return TEXT("ProxyBinaryMissing");
		case EInstallOutcome::ConfiguredProxyMissing: return TEXT("ConfiguredProxyMissing");
		case EInstallOutcome::WriteFailed: return TEXT("WriteFailed");
		}
		return TEXT("Unknown");
	}

	FString GetProjectMcpConfigPath()
	{
		return FPaths::Combine(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()), TEXT(".mcp.json"));
	}

	FString PlatformProxyRelPath()
	{
#if PLATFORM_WINDOWS
		return TEXT("Binaries/dravik_proxy.exe");
#else
		return TEXT("Binaries/dravik_proxy");
#endif
	}

	FString GetProxyBinaryAbsolutePath()
	{
		const FString BaseDir = TessaronPlugin::GetBaseDir();
		if (BaseDir.IsEmpty())
		{
			return FString();
		}
		return FPaths::ConvertRelativePathToFull(FPaths::Combine(BaseDir, PlatformProxyRelPath()));
	}

	FString MakeCommandPathForConfig()
	{
		const FString Proxy = GetProxyBinaryAbsolutePath();
		if (Proxy.IsEmpty())
		{
			return FString();
		}
		FString Relative = Proxy;
		if (!FPaths::MakePathRelativeTo(Relative, *TessaronMcpConfigInstall::ProjectDirFull()) || Relative.StartsWith(TEXT("..")))
		{
			return Proxy;
		}
		return Relative;
	}

	FString MakeFreshConfigText(const FString& Command)
	{
		return FString::Printf(TEXT("{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"%s\",\n      \"args\": []\n    }\n  }\n}\n"),
			*TessaronMcpConfigText::EscapeCommand(Command));
	}

	bool EntryReferencesDravikProxy(const FString& Command, const TArray<FString>& Args)
	{
		if (TessaronMcpConfigInstall::NamesProxy(Command))
		{
			return true;
		}
		for (const FString& Arg : Args)
		{
			if (TessaronMcpConfigInstall::NamesProxy(Arg))
			{
				return true;
			}
		}
		return false;
	}

	FString ResolveConfiguredProxyPath(const FString& Command, const TArray<FString>& Args, const FString& ProjectDir)
	{
		TArray<FString> Candidates;
		Candidates.Add(Command);
		Candidates.Append(Args);
		for (const FString& Raw : Candidates)
		{
			const FString Candidate = Raw.TrimStartAndEnd().Replace(TEXT("\\"), TEXT("/"));
			if (!TessaronMcpConfigInstall::NamesProxy(Candidate) || !TessaronMcpConfigInstall::IsCheckablePath(Candidate))
			{
				continue;
			}
			if (FPaths::IsRelative(Candidate))
			{
				return FPaths::ConvertRelativePathToFull(FPaths::Combine(ProjectDir, Candidate));
			}
			return Candidate;
		}
		return FString();
	}

	FInstallResult EnsureDravikEntry()
	{
		FInstallResult Result;
		Result.ConfigPath = GetProjectMcpConfigPath();

		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings == nullptr || !Settings->bAutoInstallMcpConfig)
		{
			return Result;
		}

		Result.CommandPath = MakeCommandPathForConfig();
		if (Result.CommandPath.IsEmpty())
		{
			Result.Outcome = EInstallOutcome::PluginNotMounted;
			Result.Detail = TEXT("plugin base dir unavailable");
			return Result;
		}
		Result.ProxyBinaryPath = GetProxyBinaryAbsolutePath();
		const bool bProxyExists = IFileManager::Get().FileExists(*Result.ProxyBinaryPath);
		FString LinkRefusal;
		if (TessaronMcpConfigInstall::IsLinkToNoRegularFile(Result.ConfigPath, LinkRefusal))
		{
			Result.Outcome = EInstallOutcome::WriteFailed;
			Result.Detail = LinkRefusal;
			return Result;
		}

		if (!IFileManager::Get().FileExists(*Result.ConfigPath))
		{
			if (!bProxyExists)
			{
				Result.Outcome = EInstallOutcome::ProxyBinaryMissing;
				Result.Detail = FString::Printf(TEXT("no proxy binary at %s"), *Result.ProxyBinaryPath);
				return Result;
			}
			TessaronMcpConfigInstall::WriteAndReport(Result, MakeFreshConfigText(Result.CommandPath), TEXT("created"));
			return Result;
		}

		FString Current;
		if (!TessaronMcpConfigInstall::LoadConfigText(Result.ConfigPath, Current))
		{
			Result.Outcome = EInstallOutcome::ParseFailed;
			Result.Detail = TEXT("could not read the file");
			return Result;
		}
		const TSharedPtr<FJsonObject> Root = FTessaronJsonUtils::Parse(Current);
		if (!Root.IsValid())
		{
			Result.Outcome = EInstallOutcome::ParseFailed;
			Result.Detail = TEXT("not valid JSON");
			return Result;
		}

		const TSharedPtr<FJsonObject>* Servers = nullptr;
		if (Root->TryGetObjectField(TEXT("mcpServers"), Servers))
		{
			if (const TSharedPtr<FJsonValue> Existing = (*Servers)->TryGetField(TEXT("dravik")))
			{
				TessaronMcpConfigInstall::ExamineExistingEntry(Result, Existing);
				return Result;
			}
		}
		else if (Root->HasField(TEXT("mcpServers")))
		{
			Result.Outcome = EInstallOutcome::NotAnObject;
			Result.Detail = TEXT("mcpServers is not an object");
			return Result;
		}

		if (!bProxyExists)
		{
			Result.Outcome = EInstallOutcome::ProxyBinaryMissing;
			Result.Detail = FString::Printf(TEXT("no proxy binary at %s"), *Result.ProxyBinaryPath);
			return Result;
		}

		FString NewText;
		EInstallOutcome SpliceOutcome = EInstallOutcome::SpliceVerifyFailed;
		if (!SpliceDravikEntry(Current, Result.CommandPath, NewText, SpliceOutcome))
		{
			Result.Outcome = SpliceOutcome;
			Result.Detail = TEXT("left untouched");
			return Result;
		}
		TessaronMcpConfigInstall::WriteAndReport(Result, NewText, TEXT("spliced into existing file"));
		return Result;
	}
}
