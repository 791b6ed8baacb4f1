#include "Misc/ConfigCacheIni.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/Guid.h"
#include "Misc/CString.h"
#include "Misc/Char.h"

#include <cstdlib>

FConfigCacheIni* GConfig = new FConfigCacheIni();

FString GEngineIni = TEXT("Engine");
FString GEditorIni = TEXT("Editor");
FString GEditorPerProjectIni = TEXT("EditorPerProjectUserSettings");
FString GEditorSettingsIni = TEXT("EditorSettings");
FString GEditorLayoutIni = TEXT("EditorLayout");
FString GEditorKeyBindingsIni = TEXT("EditorKeyBindings");
FString GGameIni = TEXT("Game");
FString GGameUserSettingsIni = TEXT("GameUserSettings");
FString GInputIni = TEXT("Input");

namespace
{
	// Parses a quoted value; false when the closing quote is missing.
	bool UnquoteValue(const FString& Raw, FString& Out)
	{
		if (Raw.IsEmpty() || Raw[0] != TEXT('"'))
		{
			return false;
		}
		FString Result;
		int32 Index = 1;
		for (; Index < Raw.Len(); ++Index)
		{
			const TCHAR Ch = Raw[Index];
			if (Ch == TEXT('\\') && Index + 1 < Raw.Len())
			{
				const TCHAR Next = Raw[++Index];
				switch (Next)
				{
				case TEXT('n'): Result.AppendChar(TEXT('\n')); break;
				case TEXT('r'): Result.AppendChar(TEXT('\r')); break;
				case TEXT('t'): Result.AppendChar(TEXT('\t')); break;
				default: Result.AppendChar(Next); break;
				}
				continue;
			}
			if (Ch == TEXT('"'))
			{
				Out = MoveTemp(Result);
				return true;
			}
			Result.AppendChar(Ch);
		}
		return false;
	}

	TArray<FString> SplitLines(const FString& Text)
	{
		TArray<FString> Lines;
		FString Current;
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			const TCHAR Ch = Text[Index];
			if (Ch == TEXT('\r') || Ch == TEXT('\n'))
			{
				Lines.Add(MoveTemp(Current));
				Current.Reset();
				if (Ch == TEXT('\r') && Index + 1 < Text.Len() && Text[Index + 1] == TEXT('\n'))
				{
					++Index;
				}
				continue;
			}
			Current.AppendChar(Ch);
		}
		if (!Current.IsEmpty())
		{
			Lines.Add(MoveTemp(Current));
		}
		return Lines;
	}

	bool ReadTextFile(const FString& Filename, FString& Out)
	{
		return IFileManager::Get().FileExists(*Filename) && FFileHelper::LoadFileToString(Out, *Filename);
	}

	// Writes through a temporary file beside the target and a rename, so readers never see half a file.
	bool WriteTextFileAtomically(const FString& Filename, const FString& Text)
	{
		const FString Directory = FPaths::GetPath(Filename);
		if (!Directory.IsEmpty() && !IFileManager::Get().DirectoryExists(*Directory) && !IFileManager::Get().MakeDirectory(*Directory, true))
		{
			return false;
		}
		const FString Temp = Filename + TEXT(".tmp-") + FGuid::NewGuid().ToString(EGuidFormats::Digits);
		if (!FFileHelper::SaveStringToFile(Text, *Temp, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
		{
			IFileManager::Get().Delete(*Temp, false, true, true);
			return false;
		}
		if (!IFileManager::Get().Move(*Filename, *Temp, true, true))
		{
			IFileManager::Get().Delete(*Temp, false, true, true);
			return false;
		}
		return true;
	}

	// "[Name]" on a trimmed line: the name, trimmed.
	bool ParseSectionHeader(const FString& Line, FString& OutName)
	{
		if (Line.IsEmpty() || Line[0] != TEXT('[') || Line[Line.Len() - 1] != TEXT(']'))
		{
			return false;
		}
		OutName = Line.Mid(1, Line.Len() - 2).TrimStartAndEnd();
		return true;
	}

	// Appends Block to a section's lines but before the blank lines that end it, so they keep separating
	// it from the next section.
	void InsertBeforeTrailingBlankLines(TArray<FString>& Lines, const TArray<FString>& Block)
	{
		int32 InsertAt = Lines.Num();
		while (InsertAt > 0 && Lines[InsertAt - 1].TrimStartAndEnd().IsEmpty())
		{
			--InsertAt;
		}
		Lines.Insert(Block, InsertAt);
	}

	bool IsOperator(TCHAR Ch)
	{
		return Ch == TEXT('+') || Ch == TEXT('-') || Ch == TEXT('.') || Ch == TEXT('!');
	}

	// Whether "Key=Value" reads back as this key: a key starting with an operator, ';' (a comment) or
	// '[' (a section header) needs an operator in front of it.
	bool ReadsBackPlain(const FString& Key)
	{
		return !Key.IsEmpty() && !IsOperator(Key[0]) && Key[0] != TEXT(';') && Key[0] != TEXT('[');
	}

	// The key of an ini line without its operator, or empty when the line is not "key=value".
	bool ParseKeyLine(const FString& Line, TCHAR& OutOp, FString& OutKey, FString& OutValue)
	{
		int32 Equals = INDEX_NONE;
		if (!Line.FindChar(TEXT('='), Equals))
		{
			return false;
		}
		FString Key = Line.Left(Equals);
		// The key becomes an FName through a C string, which a NUL ends; cut there before trimming so
		// the name kept is the one its written line reads back as.
		int32 Nul = INDEX_NONE;
		if (Key.FindChar(TEXT('\0'), Nul))
		{
			Key.LeftInline(Nul);
		}
		Key.TrimStartAndEndInline();
		OutOp = 0;
		if (!Key.IsEmpty() && IsOperator(Key[0]))
		{
			OutOp = Key[0];
			Key.RightChopInline(1);
			Key.TrimStartAndEndInline();
		}
		if (Key.IsEmpty())
		{
			return false;
		}
		OutKey = Key;
		const FString RawValue = Line.RightChop(Equals + 1).TrimStartAndEnd();
		FString Unquoted;
		OutValue = UnquoteValue(RawValue, Unquoted) ? Unquoted : RawValue;
		return true;
	}

	// "Key" or "Key[2]" (indexed entries of fixed arrays) compared without case.
	bool KeyMatches(const FString& LineKey, const FString& Key)
	{
		if (LineKey.Equals(Key, ESearchCase::IgnoreCase))
		{
			return true;
		}
		return LineKey.StartsWith(Key + TEXT("["), ESearchCase::IgnoreCase);
	}

	void AppendKeyLines(TArray<FString>& Out, const StandIn::Config::FKeyUpdate& Update)
	{
		if (!Update.bIsArray && Update.Values.Num() == 1 && ReadsBackPlain(Update.Key))
		{
			Out.Add(Update.Key + TEXT("=") + FConfigFile::EscapeValueForIni(Update.Values[0]));
			return;
		}
		Out.Add(TEXT("!") + Update.Key + TEXT("=ClearArray"));
		// "+" skips a value already present, so an array holding a value twice is written with "."
		// lines, which always add; otherwise the usual "+" form.
		TSet<FString> Distinct;
		bool bHasRepeats = false;
		for (const FString& Value : Update.Values)
		{
			bool bAlreadyIn = false;
			Distinct.Add(Value, &bAlreadyIn);
			bHasRepeats |= bAlreadyIn;
		}
		const TCHAR* AddPrefix = bHasRepeats ? TEXT(".") : TEXT("+");
		for (const FString& Value : Update.Values)
		{
			Out.Add(AddPrefix + Update.Key + TEXT("=") + FConfigFile::EscapeValueForIni(Value));
		}
	}
}

// ---- FConfigSection ----

const FConfigValue* FConfigSection::Find(FName Key) const
{
	for (const FPair& Pair : Pairs)
	{
		if (Pair.Key == Key)
		{
			return &Pair.Value;
		}
	}
	return nullptr;
}

void FConfigSection::MultiFind(FName Key, TArray<FConfigValue>& OutValues, bool bMaintainOrder) const
{
	for (const FPair& Pair : Pairs)
	{
		if (Pair.Key == Key)
		{
			OutValues.Add(Pair.Value);
		}
	}
}

void FConfigSection::MultiFind(FName Key, TArray<FString>& OutValues) const
{
	for (const FPair& Pair : Pairs)
	{
		if (Pair.Key == Key)
		{
			OutValues.Add(Pair.Value.GetValue());
		}
	}
}

void FConfigSection::Add(FName Key, const FString& Value)
{
	Pairs.Add(FPair(Key, FConfigValue(Value)));
}

void FConfigSection::AddUnique(FName Key, const FString& Value)
{
	for (const FPair& Pair : Pairs)
	{
		if (Pair.Key == Key && Pair.Value.GetValue().Equals(Value, ESearchCase::CaseSensitive))
		{
			return;
		}
	}
	Add(Key, Value);
}

int32 FConfigSection::Remove(FName Key)
{
	return Pairs.RemoveAll([Key](const FPair& Pair) { return Pair.Key == Key; });
}

int32 FConfigSection::RemoveValue(FName Key, const FString& Value)
{
	return Pairs.RemoveAll([Key, &Value](const FPair& Pair) { return Pair.Key == Key && Pair.Value.GetValue().Equals(Value, ESearchCase::CaseSensitive); });
}

void FConfigSection::Empty()
{
	Pairs.Empty();
	ClearedKeys.Empty();
}

TArray<FName> FConfigSection::GetKeys() const
{
	TArray<FName> Keys;
	for (const FPair& Pair : Pairs)
	{
		Keys.AddUnique(Pair.Key);
	}
	for (const FName& Cleared : ClearedKeys)
	{
		Keys.AddUnique(Cleared);
	}
	return Keys;
}

// ---- FConfigFile ----

const FConfigSection* FConfigFile::FindSection(const FString& Section) const
{
	for (const TPair<FString, FConfigSection>& Entry : Sections)
	{
		if (Entry.Key.Equals(Section, ESearchCase::IgnoreCase))
		{
			return &Entry.Value;
		}
	}
	return nullptr;
}

FConfigSection* FConfigFile::FindSection(const FString& Section)
{
	return const_cast<FConfigSection*>(static_cast<const FConfigFile*>(this)->FindSection(Section));
}

FConfigSection& FConfigFile::FindOrAddSection(const FString& Section)
{
	if (FConfigSection* Found = FindSection(Section))
	{
		return *Found;
	}
	Sections.Add(TPair<FString, FConfigSection>(Section, FConfigSection()));
	return Sections.Last().Value;
}

TArray<FString> FConfigFile::GetSectionNames() const
{
	TArray<FString> Names;
	for (const TPair<FString, FConfigSection>& Entry : Sections)
	{
		Names.Add(Entry.Key);
	}
	return Names;
}

bool FConfigFile::RemoveSection(const FString& Section)
{
	return Sections.RemoveAll([&Section](const TPair<FString, FConfigSection>& Entry) { return Entry.Key.Equals(Section, ESearchCase::IgnoreCase); }) > 0;
}

void FConfigFile::Empty()
{
	Sections.Empty();
}

void FConfigFile::CombineFromBuffer(const FString& Buffer, const FString& FileHint)
{
	FConfigSection* Current = nullptr;
	// Keys whose first plain line in this text was seen: later plain lines add instead of replacing.
	TSet<FString> PlainKeysSeen;
	FString CurrentName;
	for (FString Line : SplitLines(Buffer))
	{
		Line.TrimStartAndEndInline();
		if (Line.IsEmpty() || Line[0] == TEXT(';'))
		{
			continue;
		}
		if (ParseSectionHeader(Line, CurrentName))
		{
			Current = CurrentName.IsEmpty() ? nullptr : &FindOrAddSection(CurrentName);
			continue;
		}
		if (!Current)
		{
			continue;
		}
		TCHAR Op = 0;
		FString Key;
		FString Value;
		if (!ParseKeyLine(Line, Op, Key, Value))
		{
			continue;
		}
		const FName KeyName(*Key);
		switch (Op)
		{
		case TEXT('!'):
			Current->Remove(KeyName);
			Current->MarkCleared(KeyName);
			break;
		case TEXT('+'):
			Current->AddUnique(KeyName, Value);
			break;
		case TEXT('.'):
			Current->Add(KeyName, Value);
			break;
		case TEXT('-'):
			Current->RemoveValue(KeyName, Value);
			break;
		default:
		{
			const FString SeenKey = CurrentName + TEXT("\n") + Key;
			if (!PlainKeysSeen.Contains(SeenKey))
			{
				PlainKeysSeen.Add(SeenKey);
				Current->Remove(KeyName);
			}
			Current->Add(KeyName, Value);
			break;
		}
		}
	}
}

bool FConfigFile::Read(const FString& Filename)
{
	FString Text;
	if (!ReadTextFile(Filename, Text))
	{
		return false;
	}
	Empty();
	CombineFromBuffer(Text, Filename);
	return true;
}

bool FConfigFile::Combine(const FString& Filename)
{
	FString Text;
	if (!ReadTextFile(Filename, Text))
	{
		return false;
	}
	CombineFromBuffer(Text, Filename);
	return true;
}

FString FConfigFile::EscapeValueForIni(const FString& Value)
{
	const bool bNeedsQuotes = !Value.IsEmpty()
		&& (FChar::IsWhitespace(Value[0]) || FChar::IsWhitespace(Value[Value.Len() - 1]) || Value[0] == TEXT('"') || Value.Contains(TEXT("\n"))
			|| Value.Contains(TEXT("\r")));
	if (!bNeedsQuotes)
	{
		return Value;
	}
	FString Result(TEXT("\""));
	for (TCHAR Ch : Value)
	{
		switch (Ch)
		{
		case TEXT('"'): Result += TEXT("\\\""); break;
		case TEXT('\\'): Result += TEXT("\\\\"); break;
		case TEXT('\n'): Result += TEXT("\\n"); break;
		case TEXT('\r'): Result += TEXT("\\r"); break;
		case TEXT('\t'): Result += TEXT("\\t"); break;
		default: Result.AppendChar(Ch); break;
		}
	}
	Result.AppendChar(TEXT('"'));
	return Result;
}

FString FConfigFile::WriteToString() const
{
	FString Text;
	for (const TPair<FString, FConfigSection>& Entry : Sections)
	{
		Text += TEXT("[") + Entry.Key + TEXT("]\n");
		for (const FName& Key : Entry.Value.GetKeys())
		{
			StandIn::Config::FKeyUpdate Update;
			Update.Key = Key.ToString();
			Entry.Value.MultiFind(Key, Update.Values);
			Update.bIsArray = Update.Values.Num() != 1 || Entry.Value.WasCleared(Key);
			TArray<FString> Lines;
			AppendKeyLines(Lines, Update);
			for (const FString& Line : Lines)
			{
				Text += Line + TEXT("\n");
			}
		}
		Text += TEXT("\n");
	}
	return Text;
}

bool FConfigFile::Write(const FString& Filename, bool bDoRemoteWrite, const FString& PrefixText)
{
	if (NoSave)
	{
		return true;
	}
	if (!WriteTextFileAtomically(Filename, PrefixText + WriteToString()))
	{
		return false;
	}
	Dirty = false;
	return true;
}

bool FConfigFile::GetString(const TCHAR* Section, const TCHAR* Key, FString& Value) const
{
	const FConfigSection* Found = FindSection(Section);
	const FConfigValue* Entry = Found ? Found->Find(FName(Key)) : nullptr;
	if (!Entry)
	{
		return false;
	}
	Value = Entry->GetValue();
	return true;
}

namespace
{
	// Reads a key's text and converts it; Value is left alone when the key is missing.
	template <typename T, typename FConvert>
	bool GetConverted(const FConfigFile& File, const TCHAR* Section, const TCHAR* Key, T& Value, FConvert Convert)
	{
		FString Text;
		if (!File.GetString(Section, Key, Text))
		{
			return false;
		}
		Value = Convert(Text);
		return true;
	}
}

bool FConfigFile::GetText(const TCHAR* Section, const TCHAR* Key, FText& Value) const
{
	return GetConverted(*this, Section, Key, Value, [](const FString& Text) { return FText::FromString(Text); });
}

bool FConfigFile::GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value) const
{
	return GetConverted(*this, Section, Key, Value, [](const FString& Text) { return FCString::ToBool(*Text); });
}

bool FConfigFile::GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value) const
{
	return GetConverted(*this, Section, Key, Value, [](const FString& Text) { return FCString::Atoi(*Text); });
}

bool FConfigFile::GetInt64(const TCHAR* Section, const TCHAR* Key, int64& Value) const
{
	return GetConverted(*this, Section, Key, Value, [](const FString& Text) { return FCString::Atoi64(*Text); });
}

bool FConfigFile::GetFloat(const TCHAR* Section, const TCHAR* Key, float& Value) const
{
	return GetConverted(*this, Section, Key, Value, [](const FString& Text) { return FCString::Atof(*Text); });
}

bool FConfigFile::GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value) const
{
	return GetConverted(*this, Section, Key, Value, [](const FString& Text) { return FCString::Atod(*Text); });
}

int32 FConfigFile::GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Value) const
{
	Value.Reset();
	if (const FConfigSection* Found = FindSection(Section))
	{
		Found->MultiFind(FName(Key), Value);
	}
	return Value.Num();
}

void FConfigFile::SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value)
{
	FConfigSection& Target = FindOrAddSection(Section);
	const FName KeyName(Key);
	TArray<FString> Existing;
	Target.MultiFind(KeyName, Existing);
	if (Existing.Num() == 1 && Existing[0].Equals(Value, ESearchCase::CaseSensitive))
	{
		return;
	}
	Target.Remove(KeyName);
	Target.Add(KeyName, Value);
	Dirty = true;
}

void FConfigFile::SetText(const TCHAR* Section, const TCHAR* Key, const FText& Value)
{
	SetString(Section, Key, *Value.ToString());
}

void FConfigFile::SetBool(const TCHAR* Section, const TCHAR* Key, bool Value)
{
	SetString(Section, Key, Value ? TEXT("True") : TEXT("False"));
}

void FConfigFile::SetInt(const TCHAR* Section, const TCHAR* Key, int32 Value)
{
	SetString(Section, Key, *FString::Printf(TEXT("%d"), Value));
}

void FConfigFile::SetInt64(const TCHAR* Section, const TCHAR* Key, int64 Value)
{
	SetString(Section, Key, *FString::Printf(TEXT("%lld"), (long long)Value));
}

void FConfigFile::SetFloat(const TCHAR* Section, const TCHAR* Key, float Value)
{
	SetString(Section, Key, *FString::Printf(TEXT("%f"), Value));
}

void FConfigFile::SetDouble(const TCHAR* Section, const TCHAR* Key, double Value)
{
	SetString(Section, Key, *FString::Printf(TEXT("%f"), Value));
}

void FConfigFile::SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Value)
{
	FConfigSection& Target = FindOrAddSection(Section);
	const FName KeyName(Key);
	TArray<FString> Existing;
	Target.MultiFind(KeyName, Existing);
	if (Existing == Value && (Value.Num() > 0 || Target.WasCleared(KeyName)))
	{
		return;
	}
	Target.Remove(KeyName);
	Target.MarkCleared(KeyName);
	for (const FString& Element : Value)
	{
		Target.Add(KeyName, Element);
	}
	Dirty = true;
}

bool FConfigFile::RemoveKey(const TCHAR* Section, const TCHAR* Key)
{
	FConfigSection* Target = FindSection(Section);
	if (!Target || Target->Remove(FName(Key)) == 0)
	{
		return false;
	}
	Dirty = true;
	return true;
}

bool FConfigFile::UpdateSinglePropertyInSection(const TCHAR* DiskFilename, const TCHAR* PropertyName, const TCHAR* SectionName)
{
	StandIn::Config::FKeyUpdate Update;
	Update.Key = PropertyName;
	const FConfigSection* Section = FindSection(SectionName);
	if (Section)
	{
		Section->MultiFind(FName(PropertyName), Update.Values);
		Update.bIsArray = Update.Values.Num() != 1 || Section->WasCleared(FName(PropertyName));
	}
	if (!Section || (Update.Values.Num() == 0 && !Update.bIsArray))
	{
		return StandIn::Config::RemoveKeysFromIniFile(DiskFilename, SectionName, {Update.Key});
	}
	return StandIn::Config::UpdateKeysInIniFile(DiskFilename, SectionName, {Update});
}

namespace StandIn::Config
{
	namespace
	{
		// Rewrites a section's lines: drops those of the given keys and inserts Replacement where the
		// first of them was (or at the end of the section; a new section goes at the end of the file).
		bool RewriteIniFile(const FString& Filename, const FString& Section, const TArray<FString>& Keys, const TArray<FString>& Replacement)
		{
			FString Original;
			const bool bExists = IFileManager::Get().FileExists(*Filename);
			if (bExists && !FFileHelper::LoadFileToString(Original, *Filename))
			{
				return false;
			}
			TArray<FString> Lines = SplitLines(Original);
			TArray<FString> Out;
			bool bInSection = false;
			bool bSectionFound = false;
			bool bInserted = false;
			for (const FString& RawLine : Lines)
			{
				const FString Line = RawLine.TrimStartAndEnd();
				FString HeaderName;
				if (ParseSectionHeader(Line, HeaderName))
				{
					if (bInSection && !bInserted)
					{
						InsertBeforeTrailingBlankLines(Out, Replacement);
						bInserted = true;
					}
					bInSection = HeaderName.Equals(Section, ESearchCase::IgnoreCase);
					bSectionFound |= bInSection;
					Out.Add(RawLine);
					continue;
				}
				if (bInSection && !Line.IsEmpty() && Line[0] != TEXT(';'))
				{
					TCHAR Op = 0;
					FString Key;
					FString Value;
					if (ParseKeyLine(Line, Op, Key, Value)
						&& Keys.ContainsByPredicate([&Key](const FString& Wanted) { return KeyMatches(Key, Wanted); }))
					{
						if (!bInserted)
						{
							Out.Append(Replacement);
							bInserted = true;
						}
						continue;
					}
				}
				Out.Add(RawLine);
			}
			if (bInSection && !bInserted)
			{
				InsertBeforeTrailingBlankLines(Out, Replacement);
				bInserted = true;
			}
			if (!bSectionFound && Replacement.Num() > 0)
			{
				if (Out.Num() > 0 && !Out.Last().TrimStartAndEnd().IsEmpty())
				{
					Out.Add(FString());
				}
				Out.Add(TEXT("[") + Section + TEXT("]"));
				Out.Append(Replacement);
			}
			if (!bSectionFound && Replacement.Num() == 0 && !bExists)
			{
				return true;
			}
			FString Text = FString::Join(Out, TEXT("\n"));
			Text += TEXT("\n");
			return WriteTextFileAtomically(Filename, Text);
		}
	}

	bool UpdateKeysInIniFile(const FString& Filename, const FString& Section, const TArray<FKeyUpdate>& Keys)
	{
		TArray<FString> KeyNames;
		TArray<FString> Replacement;
		for (const FKeyUpdate& Update : Keys)
		{
			KeyNames.Add(Update.Key);
			AppendKeyLines(Replacement, Update);
		}
		return RewriteIniFile(Filename, Section, KeyNames, Replacement);
	}

	bool RemoveKeysFromIniFile(const FString& Filename, const FString& Section, const TArray<FString>& Keys)
	{
		return RewriteIniFile(Filename, Section, Keys, TArray<FString>());
	}
}

// ---- FConfigCacheIni ----

struct FConfigCacheIni::FEntry
{
	// Empty for plain files.
	FString DefaultLayer;
	FString SavedLayer;
	FString PlainFile;
	FConfigFile Static;
	FConfigFile Combined;

	void Load()
	{
		Static.Empty();
		Combined.Empty();
		if (!PlainFile.IsEmpty())
		{
			Combined.Combine(PlainFile);
		}
		else
		{
			Static.Combine(DefaultLayer);
			Combined.Combine(DefaultLayer);
			Combined.Combine(SavedLayer);
		}
		Combined.Dirty = false;
	}

	bool WriteOut()
	{
		if (!PlainFile.IsEmpty())
		{
			return Combined.Write(PlainFile);
		}
		// The saved layer holds only what differs from the default layer.
		FConfigFile Diff;
		for (const FString& SectionName : Combined.GetSectionNames())
		{
			const FConfigSection* Now = Combined.FindSection(SectionName);
			const FConfigSection* Base = Static.FindSection(SectionName);
			TArray<FName> Keys = Now->GetKeys();
			if (Base)
			{
				for (const FName& Key : Base->GetKeys())
				{
					Keys.AddUnique(Key);
				}
			}
			for (const FName& Key : Keys)
			{
				TArray<FString> NowValues;
				TArray<FString> BaseValues;
				Now->MultiFind(Key, NowValues);
				if (Base)
				{
					Base->MultiFind(Key, BaseValues);
				}
				if (NowValues == BaseValues)
				{
					continue;
				}
				FConfigSection& Target = Diff.FindOrAddSection(SectionName);
				if (NowValues.Num() != 1 || BaseValues.Num() > 1 || Now->WasCleared(Key))
				{
					Target.MarkCleared(Key);
				}
				for (const FString& Value : NowValues)
				{
					Target.Add(Key, Value);
				}
			}
		}
		if (Diff.GetSectionNames().Num() == 0 && !IFileManager::Get().FileExists(*SavedLayer))
		{
			Combined.Dirty = false;
			return true;
		}
		if (!Diff.Write(SavedLayer))
		{
			return false;
		}
		Combined.Dirty = false;
		return true;
	}
};

FConfigCacheIni::FConfigCacheIni() = default;

FConfigCacheIni::~FConfigCacheIni()
{
	Reset();
}

bool FConfigCacheIni::IsBranchName(const FString& Filename)
{
	return !Filename.IsEmpty() && !Filename.Contains(TEXT("/")) && !Filename.Contains(TEXT("\\")) && !Filename.Contains(TEXT("."));
}

FString FConfigCacheIni::GetDefaultLayerPath(const FString& BranchName)
{
	return IsBranchName(BranchName) ? FPaths::Combine(FPaths::ProjectConfigDir(), TEXT("Default") + BranchName + TEXT(".ini")) : FString();
}

FString FConfigCacheIni::GetSavedLayerPath(const FString& BranchName)
{
	return IsBranchName(BranchName) ? FPaths::Combine(FPaths::GeneratedConfigDir(), TEXT("LinuxEditor"), BranchName + TEXT(".ini")) : FString();
}

FString FConfigCacheIni::NormalizeConfigIniPath(const FString& NonNormalizedPath)
{
	FString Path = NonNormalizedPath;
	FPaths::NormalizeFilename(Path);
	return FPaths::ConvertRelativePathToFull(Path);
}

FConfigCacheIni::FEntry* FConfigCacheIni::FindEntry(const FString& Filename)
{
	if (Filename.IsEmpty())
	{
		return nullptr;
	}
	// Branches are keyed by their saved layer, so switching projects gives fresh branches.
	const bool bBranch = IsBranchName(Filename);
	const FString Key = bBranch ? GetSavedLayerPath(Filename) : NormalizeConfigIniPath(Filename);
	if (FEntry** Found = Entries.Find(Key))
	{
		return *Found;
	}
	FEntry* Entry = new FEntry();
	if (bBranch)
	{
		Entry->DefaultLayer = GetDefaultLayerPath(Filename);
		Entry->SavedLayer = Key;
	}
	else
	{
		Entry->PlainFile = Key;
	}
	Entry->Combined.Name = Filename;
	Entry->Load();
	Entries.Add(Key, Entry);
	return Entry;
}

FConfigFile* FConfigCacheIni::Find(const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FEntry* Entry = FindEntry(Filename);
	return Entry ? &Entry->Combined : nullptr;
}

#define STANDIN_CONFIG_GET(Method, Type) \
	bool FConfigCacheIni::Method(const TCHAR* Section, const TCHAR* Key, Type Value, const FString& Filename) \
	{ \
		std::lock_guard<std::recursive_mutex> Lock(Mutex); \
		FConfigFile* File = Find(Filename); \
		return File && File->Method(Section, Key, Value); \
	}

STANDIN_CONFIG_GET(GetString, FString&)
STANDIN_CONFIG_GET(GetText, FText&)
STANDIN_CONFIG_GET(GetBool, bool&)
STANDIN_CONFIG_GET(GetInt, int32&)
STANDIN_CONFIG_GET(GetInt64, int64&)
STANDIN_CONFIG_GET(GetFloat, float&)
STANDIN_CONFIG_GET(GetDouble, double&)

#undef STANDIN_CONFIG_GET

int32 FConfigCacheIni::GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& OutArr, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FConfigFile* File = Find(Filename);
	if (!File)
	{
		OutArr.Reset();
		return 0;
	}
	return File->GetArray(Section, Key, OutArr);
}

bool FConfigCacheIni::GetSection(const TCHAR* Section, TArray<FString>& Result, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	Result.Reset();
	FConfigFile* File = Find(Filename);
	const FConfigSection* Found = File ? File->FindSection(Section) : nullptr;
	if (!Found)
	{
		return false;
	}
	for (const FConfigSection::FPair& Pair : *Found)
	{
		Result.Add(Pair.Key.ToString() + TEXT("=") + Pair.Value.GetValue());
	}
	return true;
}

bool FConfigCacheIni::DoesSectionExist(const TCHAR* Section, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FConfigFile* File = Find(Filename);
	return File && File->DoesSectionExist(Section);
}

#define STANDIN_CONFIG_SET(Method, Type) \
	void FConfigCacheIni::Method(const TCHAR* Section, const TCHAR* Key, Type Value, const FString& Filename) \
	{ \
		std::lock_guard<std::recursive_mutex> Lock(Mutex); \
		if (FConfigFile* File = Find(Filename)) \
		{ \
			File->Method(Section, Key, Value); \
		} \
	}

STANDIN_CONFIG_SET(SetString, const TCHAR*)
STANDIN_CONFIG_SET(SetText, const FText&)
STANDIN_CONFIG_SET(SetBool, bool)
STANDIN_CONFIG_SET(SetInt, int32)
STANDIN_CONFIG_SET(SetInt64, int64)
STANDIN_CONFIG_SET(SetFloat, float)
STANDIN_CONFIG_SET(SetDouble, double)
STANDIN_CONFIG_SET(SetArray, const TArray<FString>&)

#undef STANDIN_CONFIG_SET

bool FConfigCacheIni::RemoveKey(const TCHAR* Section, const TCHAR* Key, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FConfigFile* File = Find(Filename);
	return File && File->RemoveKey(Section, Key);
}

bool FConfigCacheIni::EmptySection(const TCHAR* Section, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FConfigFile* File = Find(Filename);
	FConfigSection* Found = File ? File->FindSection(Section) : nullptr;
	if (!Found)
	{
		return false;
	}
	for (const FName& Key : Found->GetKeys())
	{
		Found->Remove(Key);
		Found->MarkCleared(Key);
	}
	File->Dirty = true;
	return true;
}

void FConfigCacheIni::Flush(bool bRemoveFromCache, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FEntry* Only = Filename.IsEmpty() ? nullptr : FindEntry(Filename);
	TArray<FString> ToRemove;
	for (const TPair<FString, FEntry*>& Pair : Entries)
	{
		if (Only && Pair.Value != Only)
		{
			continue;
		}
		if (Pair.Value->Combined.Dirty)
		{
			Pair.Value->WriteOut();
		}
		if (bRemoveFromCache)
		{
			ToRemove.Add(Pair.Key);
		}
	}
	for (const FString& Key : ToRemove)
	{
		delete Entries.FindRef(Key);
		Entries.Remove(Key);
	}
}

void FConfigCacheIni::LoadFile(const FString& Filename, const FConfigFile* Fallback, const TCHAR* PlatformString)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	if (FEntry* Entry = FindEntry(Filename))
	{
		Entry->Load();
	}
}

void FConfigCacheIni::UnloadFile(const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	const FString Key = IsBranchName(Filename) ? GetSavedLayerPath(Filename) : NormalizeConfigIniPath(Filename);
	if (FEntry** Found = Entries.Find(Key))
	{
		delete *Found;
		Entries.Remove(Key);
	}
}

void FConfigCacheIni::Reset()
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	for (const TPair<FString, FEntry*>& Pair : Entries)
	{
		delete Pair.Value;
	}
	Entries.Empty();
}
