/*
 * Checks single parameters of an action's JSON and either hands back a usable value or fills
 * Result with an invalid-params error and returns false. The checks stack: RequireString fetches
 * the text, RequireGameContentPath adds the path rules through NormalizeContentPath,
 * ResolveAssetPath loads the object, and the optional form puts a presence test in front.
 * RequireResolvableClass does the same for classes and asks SuggestClassNames for near matches
 * when it finds none. Result is written only on failure, so a caller can return it as soon as a
 * check says false.
 */
#include "TessaronParamValidators.h"

#include "TessaronDiagnostics.h"
#include "TessaronEditDistance.h"
#include "TessaronJsonUtils.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

namespace Tessaron::Diagnostics
{
	namespace
	{
		const TCHAR* const InvalidParams = TEXT("Invalid params");
		const TCHAR* const MissingString = TEXT("required string is missing or empty");
		const TCHAR* const ContentRootHint = TEXT("paths must live under /Game/ (project content) or /Engine/ (engine content)");

		// The return value is always false, so a check can fill the error and leave in one
		// statement.
		bool Fail(FTessaronActionResult& Result, const TCHAR* Key, const FString& Reason, const FString& Hint)
		{
			Result = MakeValidationError(Key, Reason, Hint, FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}

		bool FailOneOf(FTessaronActionResult& Result, const TCHAR* Key, const FString& Reason, const TArray<FString>& Allowed)
		{
			FValidationCollector Collector;
			Collector.AddOneOf(Key, Reason, Allowed);
			Result = Collector.ToError(InvalidParams, FTessaronJsonUtils::ErrInvalidParams);
			return false;
		}

		bool HasTraversalOrForeignSeparator(const FString& Path)
		{
			// The colon rules out drive letters and also subobject paths such as "/Game/A.A:Sub".
			if (Path.Contains(TEXT("\\")) || Path.Contains(TEXT(":")))
			{
				return true;
			}
			TArray<FString> Segments;
			Path.ParseIntoArray(Segments, TEXT("/"), false);
			// Compares whole segments: "/Game/../X" is refused, while a name that merely contains
			// dots, such as "/Game/A..B", passes.
			return Segments.Contains(FString(TEXT("..")));
		}

		UClass* FindClassByName(const FString& Name)
		{
			// Looks only among classes already in memory and loads nothing.
			return Cast<UClass>(StaticFindFirstObject(UClass::StaticClass(), *Name));
		}
	}

	bool RequireString(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, FString& OutValue, FTessaronActionResult& Result)
	{
		if (!Params.IsValid())
		{
			return Fail(Result, Key, TEXT("missing"), TEXT("params object was empty"));
		}
		// Read into a local, so OutValue keeps its old content when the check fails.
		FString Value;
		if (Params->TryGetStringField(Key, Value) && !Value.IsEmpty())
		{
			OutValue = MoveTemp(Value);
			return true;
		}
		return Fail(Result, Key, MissingString, FString());
	}

	bool RequireOneOf(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, const TArray<FString>& Allowed, FString& OutValue, FTessaronActionResult& Result)
	{
		// RequireString's own error is thrown away, because the one built here also lists the
		// allowed values.
		FTessaronActionResult Ignored;
		if (!RequireString(Params, Key, OutValue, Ignored))
		{
			return FailOneOf(Result, Key, MissingString, Allowed);
		}
		for (const FString& Candidate : Allowed)
		{
			if (Candidate.Equals(OutValue, ESearchCase::IgnoreCase))
			{
				// Takes over the spelling of the allowed list, so callers can compare exactly:
				// "png" becomes "PNG" when that is what Allowed holds.
				OutValue = Candidate;
				return true;
			}
		}
		return FailOneOf(Result, Key, FString::Printf(TEXT("'%s' is not in the allowed set"), *OutValue), Allowed);
	}

	bool NormalizeContentPath(FString& Path, FString& Error)
	{
		if (Path.IsEmpty())
		{
			Error = TEXT("path is empty");
			return false;
		}
		// "/Game/Maps//" becomes "/Game/Maps", and "/" becomes empty, which the next test catches.
		// Path is trimmed in place, even if it is refused later.
		while (Path.EndsWith(TEXT("/")))
		{
			Path.LeftChopInline(1);
		}
		if (Path.IsEmpty())
		{
			Error = TEXT("path collapses to empty after trimming");
			return false;
		}
		// The bare roots are listed because the trim above turns "/Game/" into "/Game"; they must
		// match in case, unlike the prefixes.
		const bool bUnderRoot = Path.StartsWith(TEXT("/Game/"), ESearchCase::IgnoreCase) || Path.StartsWith(TEXT("/Engine/"), ESearchCase::IgnoreCase)
			|| Path.Equals(TEXT("/Game"), ESearchCase::CaseSensitive) || Path.Equals(TEXT("/Engine"), ESearchCase::CaseSensitive);
		if (!bUnderRoot)
		{
			Error = FString::Printf(TEXT("path '%s' must start with /Game/ or /Engine/"), *Path);
			return false;
		}
		// A content path names a package, never a place on disk: no way out of the root, no drive or
		// Windows separator.
		if (HasTraversalOrForeignSeparator(Path))
		{
			Error = FString::Printf(TEXT("path '%s' must not contain '..' segments, '\\' or ':'"), *Path);
			return false;
		}
		return true;
	}

	bool RequireGameContentPath(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, FString& OutPath, FTessaronActionResult& Result)
	{
		if (!RequireString(Params, Key, OutPath, Result))
		{
			return false;
		}
		FString Error;
		if (!NormalizeContentPath(OutPath, Error))
		{
			return Fail(Result, Key, Error, ContentRootHint);
		}
		return true;
	}

	TArray<FString> SuggestClassNames(const FString& Name, UClass* BaseClass, int32 MaxCount)
	{
		TArray<FString> Names;
		if (Name.IsEmpty() || !BaseClass || MaxCount <= 0)
		{
			return Names;
		}
		TArray<UClass*> Classes;
		GetDerivedClasses(BaseClass, Classes, true);
		// GetDerivedClasses leaves out the base itself, which may be the very class that was
		// meant.
		Classes.Insert(BaseClass, 0);

		struct FCandidate
		{
			FString ClassName;
			int32 Distance;
		};
		TArray<FCandidate> Candidates;
		// The tolerance grows with the name: 4 letters allow max(3, 2) = 3 edits, 20 letters allow
		// 10.
		const int32 MaxDistance = FMath::Max(3, Name.Len() / 2);
		for (const UClass* Class : Classes)
		{
			// Skips classes that cannot be instantiated, are deprecated or have been replaced by a
			// newer version of themselves.
			if (!Class || Class->HasAnyClassFlags(CLASS_Abstract | CLASS_Deprecated | CLASS_NewerVersionExists))
			{
				continue;
			}
			FString ClassName = Class->GetName();
			// The distance is at least the difference in length: skip the quadratic count when that
			// already rules the class out (a client may send a very long name).
			if (FMath::Abs(Name.Len() - ClassName.Len()) > MaxDistance)
			{
				continue;
			}
			const int32 Distance = Tessaron::CaseInsensitiveEditDistance(Name, ClassName);
			if (Distance <= MaxDistance)
			{
				Candidates.Add({ MoveTemp(ClassName), Distance });
			}
		}
		// Closest first, and the shorter name on a tie; names equal in both keep the order they
		// were found in.
		Candidates.StableSort([](const FCandidate& A, const FCandidate& B)
		{
			return A.Distance != B.Distance ? A.Distance < B.Distance : A.ClassName.Len() < B.ClassName.Len();
		});
		for (int32 Index = 0; Index < Candidates.Num() && Index < MaxCount; ++Index)
		{
			Names.Add(MoveTemp(Candidates[Index].ClassName));
		}
		return Names;
	}

	bool RequireResolvableClass(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, UClass*& OutClass, FTessaronActionResult& Result, UClass* BaseClass)
	{
		OutClass = nullptr;
		FString Name;
		if (!RequireString(Params, Key, Name, Result))
		{
			return false;
		}
		UClass* Found = nullptr;
		// A dot marks a full object path, which may load the class. A bare name finds only loaded
		// classes.
		if (Name.Contains(TEXT(".")))
		{
			Found = Cast<UClass>(StaticLoadObject(UClass::StaticClass(), nullptr, *Name));
		}
		if (!Found)
		{
			Found = FindClassByName(Name);
		}
		// A name that starts with U or A in either case is taken to carry its prefix, so no second
		// prefix is tried.
		const bool bHasTypePrefix = Name.StartsWith(TEXT("U"), ESearchCase::IgnoreCase) || Name.StartsWith(TEXT("A"), ESearchCase::IgnoreCase);
		if (!Found && !bHasTypePrefix)
		{
			Found = FindClassByName(TEXT("U") + Name);
			if (!Found)
			{
				Found = FindClassByName(TEXT("A") + Name);
			}
		}
		if (Found)
		{
			OutClass = Found;
			return true;
		}

		// BaseClass serves only to narrow the suggestions; without it they are drawn from all
		// loaded UObject classes.
		UClass* Root = BaseClass ? BaseClass : UObject::StaticClass();
		const TArray<FString> Suggestions = SuggestClassNames(Name, Root, 5);
		const FString Hint = Suggestions.Num() > 0
			? FString::Printf(TEXT("did you mean: %s"), *FString::Join(Suggestions, TEXT(", ")))
			: FString::Printf(TEXT("class not found in root %s; try a /Script/Module.ClassName path"), *Root->GetName());
		return Fail(Result, Key, FString::Printf(TEXT("class '%s' not found"), *Name), Hint);
	}

	bool ResolveAssetPath(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, UObject*& OutObject, FTessaronActionResult& Result, UClass* ExpectedClass)
	{
		OutObject = nullptr;
		FString Path;
		if (!RequireGameContentPath(Params, Key, Path, Result))
		{
			return false;
		}
		// Loads synchronously when the asset is not in memory. A package path without an object
		// name finds the asset named like its package.
		UObject* Object = StaticLoadObject(UObject::StaticClass(), nullptr, *Path);
		if (!Object)
		{
			return Fail(Result, Key, FString::Printf(TEXT("asset '%s' could not be loaded"), *Path), TEXT("verify the path; LoadObject returned null"));
		}
		// Subclasses of ExpectedClass pass, and a null ExpectedClass accepts any type.
		if (ExpectedClass && !Object->IsA(ExpectedClass))
		{
			return Fail(Result, Key, FString::Printf(TEXT("asset '%s' is %s, expected %s"), *Path, *Object->GetClass()->GetName(), *ExpectedClass->GetName()), FString());
		}
		// Set only after the type check, so OutObject is null on every failure.
		OutObject = Object;
		return true;
	}

	bool ResolveAssetPathOptional(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, UObject*& OutObject, FTessaronActionResult& Result, UClass* ExpectedClass)
	{
		OutObject = nullptr;
		// A missing key is a success with a null OutObject, which callers must test for. A key
		// that is present, even as null or "", goes through the full check and fails.
		if (!Params.IsValid() || !Params->HasField(Key))
		{
			return true;
		}
		return ResolveAssetPath(Params, Key, OutObject, Result, ExpectedClass);
	}
}
