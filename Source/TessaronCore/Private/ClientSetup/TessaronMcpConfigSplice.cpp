// Adds the "dravik" entry to an existing .mcp.json by inserting text, so the user's layout, key order and
// escapes survive; the result is parsed back and compared with the original before anyone writes it.
#include "TessaronMcpConfigInstall.h"

#include "Containers/Set.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "ClientSetup/TessaronMcpConfigText.h"

namespace TessaronMcpConfigSplice
{
	using TessaronMcpConfig::EInstallOutcome;

	bool IsJsonWhitespace(TCHAR Char)
	{
		return Char == TEXT(' ') || Char == TEXT('\t') || Char == TEXT('\n') || Char == TEXT('\r');
	}

	int32 SkipWhitespace(const FString& Text, int32 Index)
	{
		while (Index < Text.Len() && IsJsonWhitespace(Text[Index]))
		{
			++Index;
		}
		return Index;
	}

	struct FKeyScan
	{
		bool bFound = false;
		// Index of the "{" that opens the key's value; INDEX_NONE when the value is not an object.
		int32 BraceIndex = INDEX_NONE;
	};

	// Finds Key among the members of the root object by walking the text, so a nested key of that name
	// (another tool's settings, a server named like it) is never taken for it. Keys are compared as
	// written, escapes not decoded; the first match wins.
	FKeyScan FindTopLevelObjectKey(const FString& Text, const TCHAR* Key)
	{
		FKeyScan Scan;
		bool bInString = false;
		bool bEscaped = false;
		int32 StringStart = 0;
		TArray<TCHAR> Brackets;
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			const TCHAR Char = Text[Index];
			if (bInString)
			{
				if (bEscaped)
				{
					bEscaped = false;
				}
				else if (Char == TEXT('\\'))
				{
					bEscaped = true;
				}
				else if (Char == TEXT('"'))
				{
					bInString = false;
					if (Brackets.Num() != 1 || Brackets[0] != TEXT('{'))
					{
						continue;
					}
					const int32 Colon = SkipWhitespace(Text, Index + 1);
					if (Colon >= Text.Len() || Text[Colon] != TEXT(':'))
					{
						continue;
					}
					if (!Text.Mid(StringStart + 1, Index - StringStart - 1).Equals(Key, ESearchCase::IgnoreCase))
					{
						continue;
					}
					Scan.bFound = true;
					const int32 Value = SkipWhitespace(Text, Colon + 1);
					if (Value < Text.Len() && Text[Value] == TEXT('{'))
					{
						Scan.BraceIndex = Value;
					}
					return Scan;
				}
				continue;
			}
			if (Char == TEXT('"'))
			{
				bInString = true;
				StringStart = Index;
			}
			else if (Char == TEXT('{') || Char == TEXT('['))
			{
				Brackets.Add(Char);
			}
			else if ((Char == TEXT('}') || Char == TEXT(']')) && Brackets.Num() > 0)
			{
				Brackets.Pop();
			}
		}
		return Scan;
	}

	struct FLayout
	{
		FString LineEnd;
		FString Unit;
	};

	// The file's line end, and the indentation of the line holding Index as the indentation step.
	FLayout DetectLayout(const FString& Text, int32 Index)
	{
		FLayout Layout;
		Layout.LineEnd = Text.Contains(TEXT("\r\n"), ESearchCase::CaseSensitive) ? TEXT("\r\n") : TEXT("\n");
		int32 LineStart = 0;
		for (int32 Scan = Index - 1; Scan >= 0; --Scan)
		{
			if (Text[Scan] == TEXT('\n'))
			{
				LineStart = Scan + 1;
				break;
			}
		}
		int32 IndentEnd = LineStart;
		while (IndentEnd < Text.Len() && (Text[IndentEnd] == TEXT(' ') || Text[IndentEnd] == TEXT('\t')))
		{
			++IndentEnd;
		}
		Layout.Unit = IndentEnd > LineStart ? Text.Mid(LineStart, IndentEnd - LineStart) : FString(TEXT("  "));
		return Layout;
	}

	FString MakeEntryText(const FString& Indent, const FLayout& Layout, const FString& Command)
	{
		const FString Member = Layout.LineEnd + Indent + Layout.Unit;
		return TEXT("\"dravik\": {") + Member + TEXT("\"command\": \"") + TessaronMcpConfigText::EscapeCommand(Command) + TEXT("\",")
			+ Member + TEXT("\"args\": []") + Layout.LineEnd + Indent + TEXT("}");
	}

	// The current text with Block inserted right after the brace at Brace; an object that was empty loses
	// the whitespace between its braces and gets its closing brace on a line of its own.
	FString InsertAfterBrace(const FString& Text, int32 Brace, const FString& Block, const FString& ClosingLine)
	{
		const int32 Next = SkipWhitespace(Text, Brace + 1);
		if (Next < Text.Len() && Text[Next] == TEXT('}'))
		{
			return Text.Left(Brace + 1) + Block + ClosingLine + Text.Mid(Next);
		}
		return Text.Left(Brace + 1) + Block + TEXT(",") + Text.Mid(Brace + 1);
	}

	TSet<FString> LowerKeys(const FJsonObject& Object)
	{
		TSet<FString> Keys;
		for (const auto& Pair : Object.Values)
		{
			Keys.Add(Pair.Key.ToLower());
		}
		return Keys;
	}

	int32 ServerCount(const FJsonObject& Root)
	{
		const TSharedPtr<FJsonObject>* Servers = nullptr;
		return Root.TryGetObjectField(TEXT("mcpServers"), Servers) ? (*Servers)->Values.Num() : 0;
	}

	// Empty when Candidate is Current plus exactly our entry; otherwise the first reason it is not.
	FString VerifySplice(const FString& Current, const FString& Candidate, const FString& Command)
	{
		const TSharedPtr<FJsonObject> After = FTessaronJsonUtils::Parse(Candidate);
		if (!After.IsValid())
		{
			return TEXT("spliced text does not parse as JSON");
		}
		const TSharedPtr<FJsonObject>* AfterServers = nullptr;
		if (!After->TryGetObjectField(TEXT("mcpServers"), AfterServers))
		{
			return TEXT("spliced text has no mcpServers object");
		}
		const TSharedPtr<FJsonObject>* Entry = nullptr;
		if (!(*AfterServers)->TryGetObjectField(TEXT("dravik"), Entry))
		{
			return TEXT("spliced text has no dravik entry");
		}
		const TSharedPtr<FJsonValue> Written = (*Entry)->TryGetField(TEXT("command"));
		if (!Written.IsValid() || Written->Type != EJson::String || !Written->AsString().Equals(Command, ESearchCase::IgnoreCase))
		{
			return TEXT("dravik.command is not the value we intended to write");
		}
		const TSharedPtr<FJsonObject> Before = FTessaronJsonUtils::Parse(Current);
		if (!Before.IsValid())
		{
			return TEXT("original text no longer parses");
		}
		TSet<FString> ExpectedKeys = LowerKeys(*Before);
		ExpectedKeys.Add(TEXT("mcpservers"));
		const TSet<FString> AfterKeys = LowerKeys(*After);
		bool bSameKeys = AfterKeys.Num() == ExpectedKeys.Num();
		for (const FString& Key : ExpectedKeys)
		{
			bSameKeys = bSameKeys && AfterKeys.Contains(Key);
		}
		if (!bSameKeys)
		{
			return TEXT("top-level key set changed");
		}
		if ((*AfterServers)->Values.Num() != ServerCount(*Before) + 1)
		{
			return TEXT("mcpServers gained more or fewer than one entry");
		}
		const TSharedPtr<FJsonObject>* BeforeServers = nullptr;
		if (Before->TryGetObjectField(TEXT("mcpServers"), BeforeServers))
		{
			for (const auto& Pair : (*BeforeServers)->Values)
			{
				if (!(*AfterServers)->HasField(Pair.Key))
				{
					return FString::Printf(TEXT("existing server '%s' was lost"), *Pair.Key);
				}
			}
		}
		return FString();
	}
}

namespace TessaronMcpConfig
{
	bool SpliceDravikEntry(const FString& Current, const FString& Command, FString& OutNewText, EInstallOutcome& OutOutcome)
	{
		using namespace TessaronMcpConfigSplice;

		const TSharedPtr<FJsonObject> Root = FTessaronJsonUtils::Parse(Current);
		if (!Root.IsValid())
		{
			OutOutcome = EInstallOutcome::ParseFailed;
			return false;
		}
		const TSharedPtr<FJsonObject>* Servers = nullptr;
		if (Root->TryGetObjectField(TEXT("mcpServers"), Servers))
		{
			if ((*Servers)->HasField(TEXT("dravik")))
			{
				OutOutcome = EInstallOutcome::AlreadyPresent;
				return false;
			}
		}
		else if (Root->HasField(TEXT("mcpServers")))
		{
			OutOutcome = EInstallOutcome::NotAnObject;
			return false;
		}

		FString Candidate;
		const FKeyScan Scan = FindTopLevelObjectKey(Current, TEXT("mcpServers"));
		if (Scan.bFound)
		{
			if (Scan.BraceIndex == INDEX_NONE)
			{
				OutOutcome = EInstallOutcome::NotAnObject;
				return false;
			}
			const FLayout Layout = DetectLayout(Current, Scan.BraceIndex);
			const FString EntryIndent = Layout.Unit + Layout.Unit;
			Candidate = InsertAfterBrace(Current, Scan.BraceIndex, Layout.LineEnd + EntryIndent + MakeEntryText(EntryIndent, Layout, Command),
				Layout.LineEnd + Layout.Unit);
		}
		else
		{
			int32 RootBrace = INDEX_NONE;
			if (!Current.FindChar(TEXT('{'), RootBrace))
			{
				OutOutcome = EInstallOutcome::NotAnObject;
				return false;
			}
			const FLayout Layout = DetectLayout(Current, RootBrace);
			const FString EntryIndent = Layout.Unit + Layout.Unit;
			const FString Block = Layout.LineEnd + Layout.Unit + TEXT("\"mcpServers\": {") + Layout.LineEnd + EntryIndent
				+ MakeEntryText(EntryIndent, Layout, Command) + Layout.LineEnd + Layout.Unit + TEXT("}");
			Candidate = InsertAfterBrace(Current, RootBrace, Block, Layout.LineEnd);
		}

		const FString Reason = VerifySplice(Current, Candidate, Command);
		if (!Reason.IsEmpty())
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik — .mcp.json splice rejected by verify: %s"), *Reason);
			OutNewText.Empty();
			OutOutcome = EInstallOutcome::SpliceVerifyFailed;
			return false;
		}
		OutNewText = Candidate;
		OutOutcome = EInstallOutcome::Added;
		return true;
	}
}
