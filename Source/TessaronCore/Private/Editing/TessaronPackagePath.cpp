/*
 * Turns a package or object path given as text into a long package name, or returns a message
 * saying why it cannot. Validate does the main work: it rejects empty and escaping text, strips a
 * matching object name, then lets the engine judge what is left. An empty returned message means
 * success, and output paths are written only then.
 */
#include "TessaronPackagePath.h"

#include "Misc/PackageName.h"

namespace Tessaron::PackagePath
{
	namespace PackagePathLocal
	{
		// Text that could step out of the content folder or name a drive, whatever the engine's rule says.
		bool HasPathEscape(const FString& Path)
		{
			return Path.Contains(TEXT("..")) || Path.Contains(TEXT("\\")) || Path.Contains(TEXT(":"));
		}
	}

	bool TryNormalizeObjectPath(const FString& Path, FString& OutPackagePath)
	{
		int32 Dot = INDEX_NONE;
		if (!Path.FindChar(TEXT('.'), Dot) || Path.Find(TEXT("."), ESearchCase::CaseSensitive, ESearchDir::FromStart, Dot + 1) != INDEX_NONE)
		{
			return false;
		}
		// For '/Game/Foo/M_Bar.M_Bar' the dot is at 15, which leaves '/Game/Foo/M_Bar' and
		// 'M_Bar'; the last slash at 9 then gives the asset name 'M_Bar' to compare.
		const FString PackagePart = Path.Left(Dot);
		const FString ObjectName = Path.RightChop(Dot + 1);
		int32 LastSlash = INDEX_NONE;
		if (PackagePart.IsEmpty() || ObjectName.IsEmpty() || ObjectName.Contains(TEXT("/")) || !PackagePart.FindLastChar(TEXT('/'), LastSlash))
		{
			return false;
		}
		const FString AssetName = PackagePart.RightChop(LastSlash + 1);
		if (AssetName.IsEmpty() || !AssetName.Equals(ObjectName, ESearchCase::IgnoreCase))
		{
			return false;
		}
		OutPackagePath = PackagePart;
		return true;
	}

	FString Validate(const FString& Path, FString& OutNormalizedPath)
	{
		if (Path.IsEmpty())
		{
			return TEXT("Package path is empty");
		}
		if (PackagePathLocal::HasPathEscape(Path))
		{
			return FString::Printf(TEXT("Invalid package path '%s': a package path may not contain '..', '\\' or ':'"), *Path);
		}
		FString Candidate;
		const bool bNormalized = TryNormalizeObjectPath(Path, Candidate);
		if (!bNormalized)
		{
			Candidate = Path;
		}
		FText Reason;
		if (!FPackageName::IsValidLongPackageName(Candidate, /*bIncludeReadOnlyRoots*/ false, &Reason))
		{
			FString Error = FString::Printf(TEXT("Invalid package path '%s': %s"), *Path, *Reason.ToString());
			// The hint is added only when the path has a dot but could not be read as an object
			// path; other failures keep the engine's reason alone.
			if (!bNormalized && Path.Contains(TEXT(".")))
			{
				Error += TEXT(" (an object path is accepted only when the name after the '.' matches the asset name, e.g. '/Game/Foo/M_Bar.M_Bar')");
			}
			return Error;
		}
		OutNormalizedPath = Candidate;
		return FString();
	}

	FString ValidateInPlace(FString& Path)
	{
		FString Normalized;
		FString Error = Validate(Path, Normalized);
		if (Error.IsEmpty())
		{
			Path = Normalized;
		}
		return Error;
	}
}
