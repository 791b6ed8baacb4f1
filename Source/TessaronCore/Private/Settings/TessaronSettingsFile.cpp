#include "TessaronSettingsFile.h"

#include "HAL/FileManager.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "TessaronLog.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/UnrealType.h"

namespace TessaronSettingsFile
{
	namespace SettingsFileLocal
	{
		// Whether the file on disk (not the config cache) holds Value for the key in the section.
		bool FileHolds(const FString& File, const FString& Section, const TCHAR* Key, const FString& Value)
		{
			FConfigFile OnDisk;
			OnDisk.Read(File);
			FString Stored;
			return OnDisk.GetString(*Section, Key, Stored) && Stored.Equals(Value, ESearchCase::CaseSensitive);
		}

		FString ReadOnlyText(const FString& File)
		{
			return FString::Printf(TEXT("%s is read-only (under source control and not checked out?)"), *File);
		}

		// Why the file was not written. The engine's writer does not say; a file of about the same size written
		// beside it meets the same disk, folder and rights, and the system names what stops it.
		FString DescribeFailedWrite(const FString& File, const TCHAR* Key, const FString& Value)
		{
			if (IFileManager::Get().IsReadOnly(*File))
			{
				return ReadOnlyText(File);
			}
			const int64 Bytes = FMath::Max<int64>(IFileManager::Get().FileSize(*File), 0) + FCString::Strlen(Key) + Value.Len() * 3 + 2;
			const FString Reason = TessaronPlatformFiles::WhyFolderRefusesFile(FPaths::GetPath(File), Bytes);
			return Reason.IsEmpty() ? FString::Printf(TEXT("could not write %s, though a file of that size can be written beside it: the file itself refuses changes (locked by another program, or marked unchangeable)"), *File)
									: FString::Printf(TEXT("could not write %s: %s"), *File, *Reason);
		}
	}

	bool SaveStringSetting(UObject* Settings, const TCHAR* PropertyName, FString& OutError)
	{
		using namespace SettingsFileLocal;
		const FStrProperty* Property = Settings ? FindFProperty<FStrProperty>(Settings->GetClass(), FName(PropertyName)) : nullptr;
		if (!Property)
		{
			OutError = FString::Printf(TEXT("%s is not a text setting"), PropertyName);
			return false;
		}
		const FString ConfigFile = Settings->GetDefaultConfigFilename();
		const FString File = FPaths::ConvertRelativePathToFull(ConfigFile);
		const FString Section = Settings->GetClass()->GetPathName();
		const FString Value = Property->GetPropertyValue_InContainer(Settings);
		// The engine's writer fails on a read-only file without a word (or would force it, taking the file from
		// under revision control): such a file is left alone.
		if (IFileManager::Get().IsReadOnly(*File))
		{
			if (FileHolds(File, Section, PropertyName, Value))
			{
				return true;
			}
			OutError = ReadOnlyText(File);
			UE_LOG(LogTessaron, Warning, TEXT("Dravik: %s was not saved: %s"), PropertyName, *OutError);
			return false;
		}
		Settings->UpdateSinglePropertyInConfigFile(Property, ConfigFile);
		// The writer returns nothing: only the file itself tells whether it was written.
		if (FileHolds(File, Section, PropertyName, Value))
		{
			return true;
		}
		OutError = DescribeFailedWrite(File, PropertyName, Value);
		UE_LOG(LogTessaron, Warning, TEXT("Dravik: %s was not saved: %s"), PropertyName, *OutError);
		return false;
	}
}
