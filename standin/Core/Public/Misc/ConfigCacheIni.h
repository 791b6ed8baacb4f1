// Stand-in for the engine's Misc/ConfigCacheIni.h: ini files (sections, keys, array operators), config branches and GConfig.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Set.h"
#include "Containers/UnrealString.h"
#include "UObject/NameTypes.h"
#include "Internationalization/Text.h"

#include <mutex>

// One value as written after "Key=" (quotes removed and escapes resolved when the text was quoted).
class FConfigValue
{
public:
	FConfigValue() = default;
	FConfigValue(const FString& InValue)
		: Value(InValue)
	{
	}
	FConfigValue(const TCHAR* InValue)
		: Value(InValue)
	{
	}

	const FString& GetValue() const { return Value; }
	const FString& GetSavedValue() const { return Value; }
	bool operator==(const FConfigValue& Other) const { return Value.Equals(Other.Value, ESearchCase::CaseSensitive); }
	bool operator!=(const FConfigValue& Other) const { return !(*this == Other); }

private:
	FString Value;
};

// The keys of one [Section], in file order. A key may hold several values (an array).
class FConfigSection
{
public:
	using FPair = TPair<FName, FConfigValue>;

	const FConfigValue* Find(FName Key) const;
	// Every value of the key, in order.
	void MultiFind(FName Key, TArray<FConfigValue>& OutValues, bool bMaintainOrder = true) const;
	void MultiFind(FName Key, TArray<FString>& OutValues) const;
	bool Contains(FName Key) const { return Find(Key) != nullptr; }
	int32 Num() const { return Pairs.Num(); }

	void Add(FName Key, const FString& Value);
	// Adds unless the key already has exactly this value (the "+" operator).
	void AddUnique(FName Key, const FString& Value);
	// Removes every value of the key.
	int32 Remove(FName Key);
	// Removes the values of the key equal to Value (the "-" operator).
	int32 RemoveValue(FName Key, const FString& Value);
	void Empty();

	// Whether a "!Key=" line cleared the key: an array read from it is then empty rather than absent.
	bool WasCleared(FName Key) const { return ClearedKeys.Contains(Key); }
	void MarkCleared(FName Key) { ClearedKeys.Add(Key); }

	// Distinct keys in order of first appearance.
	TArray<FName> GetKeys() const;

	const TArray<FPair>& GetPairs() const { return Pairs; }
	auto begin() const { return Pairs.begin(); }
	auto end() const { return Pairs.end(); }

private:
	TArray<FPair> Pairs;
	TSet<FName> ClearedKeys;
};

// The contents of one ini file, or of a branch combined from several.
class FConfigFile
{
public:
	FString Name;
	bool Dirty = false;
	bool NoSave = false;

	bool DoesSectionExist(const TCHAR* Section) const { return FindSection(Section) != nullptr; }
	const FConfigSection* FindSection(const FString& Section) const;
	FConfigSection* FindSection(const FString& Section);
	FConfigSection& FindOrAddSection(const FString& Section);
	TArray<FString> GetSectionNames() const;
	bool RemoveSection(const FString& Section);
	void Empty();

	// Applies ini text over the current contents, line by line: "[Section]", "Key=Value" (the first plain
	// line of a key in this text replaces earlier values, further ones add), "+Key=" (add unless present),
	// ".Key=" (add), "-Key=" (remove that value), "!Key=" (clear). Lines starting with ';' are comments;
	// a value in double quotes loses its quotes and its \" \\ \n \t escapes.
	void CombineFromBuffer(const FString& Buffer, const FString& FileHint = FString());
	void ProcessInputFileContents(const FString& Contents, const FString& FileHint = FString()) { CombineFromBuffer(Contents, FileHint); }
	// Empties the contents and reads the file; false when it cannot be read.
	bool Read(const FString& Filename);
	// Applies the file over the current contents; false when it cannot be read (contents unchanged).
	bool Combine(const FString& Filename);

	// The whole contents as ini text, one "Key=Value" line per value (arrays as "!Key=ClearArray" then
	// "+Key=" lines).
	FString WriteToString() const;
	// Writes WriteToString() to the file (temporary file, then rename).
	bool Write(const FString& Filename, bool bDoRemoteWrite = true, const FString& PrefixText = FString());

	bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Value) const;
	bool GetText(const TCHAR* Section, const TCHAR* Key, FText& Value) const;
	bool GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value) const;
	bool GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value) const;
	bool GetInt64(const TCHAR* Section, const TCHAR* Key, int64& Value) const;
	bool GetFloat(const TCHAR* Section, const TCHAR* Key, float& Value) const;
	bool GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value) const;
	int32 GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Value) const;

	void SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value);
	void SetText(const TCHAR* Section, const TCHAR* Key, const FText& Value);
	void SetBool(const TCHAR* Section, const TCHAR* Key, bool Value);
	void SetInt(const TCHAR* Section, const TCHAR* Key, int32 Value);
	void SetInt64(const TCHAR* Section, const TCHAR* Key, int64 Value);
	void SetFloat(const TCHAR* Section, const TCHAR* Key, float Value);
	void SetDouble(const TCHAR* Section, const TCHAR* Key, double Value);
	void SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Value);
	bool RemoveKey(const TCHAR* Section, const TCHAR* Key);

	// Writes this file's values of one key into the ini file on disk, keeping every other line there.
	bool UpdateSinglePropertyInSection(const TCHAR* DiskFilename, const TCHAR* PropertyName, const TCHAR* SectionName);

	// A value as it must be written after "Key=": quoted and escaped when it has surrounding blanks,
	// starts with a quote or holds a line break.
	static FString EscapeValueForIni(const FString& Value);

private:
	TArray<TPair<FString, FConfigSection>> Sections;
};

namespace StandIn::Config
{
	// One key's lines for UpdateKeysInIniFile: a single value is written as "Key=Value"; an array (bIsArray),
	// or a key that a plain line would not read back as (one starting with an operator, ';' or '['), as
	// "!Key=ClearArray" followed by one "+Key=Value" per element.
	struct FKeyUpdate
	{
		FString Key;
		TArray<FString> Values;
		bool bIsArray = false;
	};

	// Rewrites the given keys of one section in an ini file on disk: their old lines (any operator) go, the
	// new ones take the place of the first old line (or the end of the section, which is created when
	// missing); every other line stays. Written through a temporary file and a rename.
	bool UpdateKeysInIniFile(const FString& Filename, const FString& Section, const TArray<FKeyUpdate>& Keys);
	bool RemoveKeysFromIniFile(const FString& Filename, const FString& Section, const TArray<FString>& Keys);
}

// The config system: branches by name ("Engine", "Dravik", "EditorPerProjectUserSettings" ...) and plain ini
// files by path. A branch combines <Project>/Config/Default<Name>.ini with the saved layer
// <Project>/Saved/Config/<Platform>Editor/<Name>.ini; changes made through Set* go to the saved layer on Flush.
class FConfigCacheIni
{
public:
	FConfigCacheIni();
	~FConfigCacheIni();

	FConfigCacheIni(const FConfigCacheIni&) = delete;
	FConfigCacheIni& operator=(const FConfigCacheIni&) = delete;

	// The combined contents of a branch or file, loaded on first use (an empty file when nothing exists).
	FConfigFile* Find(const FString& Filename);
	FConfigFile* FindConfigFile(const FString& Filename) { return Find(Filename); }
	FConfigFile* FindConfigFileWithBaseName(FName BaseName) { return Find(BaseName.ToString()); }

	bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename);
	bool GetText(const TCHAR* Section, const TCHAR* Key, FText& Value, const FString& Filename);
	bool GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename);
	bool GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename);
	bool GetInt64(const TCHAR* Section, const TCHAR* Key, int64& Value, const FString& Filename);
	bool GetFloat(const TCHAR* Section, const TCHAR* Key, float& Value, const FString& Filename);
	bool GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename);
	int32 GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& OutArr, const FString& Filename);
	// "Key=Value" for every value of the section.
	bool GetSection(const TCHAR* Section, TArray<FString>& Result, const FString& Filename);
	bool DoesSectionExist(const TCHAR* Section, const FString& Filename);

	void SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename);
	void SetText(const TCHAR* Section, const TCHAR* Key, const FText& Value, const FString& Filename);
	void SetBool(const TCHAR* Section, const TCHAR* Key, bool Value, const FString& Filename);
	void SetInt(const TCHAR* Section, const TCHAR* Key, int32 Value, const FString& Filename);
	void SetInt64(const TCHAR* Section, const TCHAR* Key, int64 Value, const FString& Filename);
	void SetFloat(const TCHAR* Section, const TCHAR* Key, float Value, const FString& Filename);
	void SetDouble(const TCHAR* Section, const TCHAR* Key, double Value, const FString& Filename);
	void SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Value, const FString& Filename);
	bool RemoveKey(const TCHAR* Section, const TCHAR* Key, const FString& Filename);
	bool EmptySection(const TCHAR* Section, const FString& Filename);

	// Writes changed branches (or only Filename's) to disk: a branch's saved layer holds what differs from
	// its default layer; a plain file gets its whole contents.
	void Flush(bool bRemoveFromCache, const FString& Filename = FString());
	// Reads the branch or file again from disk, dropping changes not flushed.
	void LoadFile(const FString& Filename, const FConfigFile* Fallback = nullptr, const TCHAR* PlatformString = nullptr);
	void UnloadFile(const FString& Filename);

	// The files behind a branch name; empty for plain files.
	static FString GetDefaultLayerPath(const FString& BranchName);
	static FString GetSavedLayerPath(const FString& BranchName);
	// Whether Filename names a branch (a bare name) rather than an ini file path.
	static bool IsBranchName(const FString& Filename);
	static FString NormalizeConfigIniPath(const FString& NonNormalizedPath);

	// Drops every loaded branch and file (tests switch projects between cases).
	void Reset();

private:
	struct FEntry;
	FEntry* FindEntry(const FString& Filename);

	std::recursive_mutex Mutex;
	TMap<FString, FEntry*> Entries;
};

extern FConfigCacheIni* GConfig;

// Names of the engine's well-known branches.
extern FString GEngineIni;
extern FString GEditorIni;
extern FString GEditorPerProjectIni;
extern FString GEditorSettingsIni;
extern FString GEditorLayoutIni;
extern FString GEditorKeyBindingsIni;
extern FString GGameIni;
extern FString GGameUserSettingsIni;
extern FString GInputIni;
