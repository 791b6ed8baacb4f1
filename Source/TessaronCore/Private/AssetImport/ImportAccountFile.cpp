#include "AssetImport/ImportAccountFile.h"

#include "HAL/FileManager.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Instance/TessaronRegularFiles.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace TessaronImportAccountFile
{
	FString PathFor(const TCHAR* Source)
	{
		return FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir() / TEXT("Tessaron") / Source / TEXT("account.json"));
	}

	TSharedPtr<FJsonObject> ParseObject(const FString& Text)
	{
		TSharedPtr<FJsonObject> Json;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Json) || !Json.IsValid())
		{
			return nullptr;
		}
		return Json;
	}

	ELoad Load(const FString& Path, TSharedPtr<FJsonObject>& OutJson)
	{
		FString Text;
		// The project may carry anything at this name: a FIFO must not hold the editor.
		if (TessaronRegularFiles::LoadFileToString(Path, TessaronRegularFiles::SmallFileBytes, Text) != TessaronRegularFiles::EOpen::Opened)
		{
			return ELoad::Missing;
		}
		OutJson = ParseObject(Text);
		return OutJson.IsValid() ? ELoad::Loaded : ELoad::NotAnObject;
	}

	ESave Save(const FString& Path, const TSharedRef<FJsonObject>& Json)
	{
		const FString Folder = FPaths::GetPath(Path);
		if (!IFileManager::Get().DirectoryExists(*Folder) && !IFileManager::Get().MakeDirectory(*Folder, true))
		{
			return ESave::NoFolder;
		}
		FString Text;
		if (!FJsonSerializer::Serialize(Json, TJsonWriterFactory<>::Create(&Text)))
		{
			return ESave::Failed;
		}
		return TessaronPlatformFiles::SaveOwnerOnlyReplacing(Path, Text) ? ESave::Saved : ESave::Failed;
	}

	void Delete(const FString& Path)
	{
		if (IFileManager::Get().FileExists(*Path))
		{
			IFileManager::Get().Delete(*Path, false, true, true);
		}
	}
}
