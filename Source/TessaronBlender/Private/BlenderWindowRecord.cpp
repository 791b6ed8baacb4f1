#include "BlenderWindowRecord.h"

#include "BlenderSession.h"

#include "Dom/JsonObject.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "TessaronLog.h"
#include "TessaronOwnedFiles.h"
#include "TessaronProjectIdentity.h"

namespace BlenderWindowRecordImpl
{
	// Two numbers: anything larger is not the note this module wrote.
	constexpr int64 MaxRecordBytes = 4096;

	FString RecordPath() { return FPaths::Combine(GetBlenderWorkDir(), TEXT("gui_window.json")); }
}

void BlenderWindowRecord::Write(uint32 Pid, int32 Port)
{
	TSharedRef<FJsonObject> Record = MakeShared<FJsonObject>();
	Record->SetNumberField(TEXT("pid"), Pid);
	Record->SetNumberField(TEXT("port"), Port);
	// A project folder copied with its Saved folder carries the note along: it names the project that wrote it.
	Record->SetStringField(TEXT("project"), TessaronProjectIdentity::GetProjectFile());
	FString Text;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Text);
	FJsonSerializer::Serialize(Record, Writer);
	FString Error;
	if (!TessaronOwnedFiles::WriteText(TessaronOwnedFiles::ProjectRoot(), BlenderWindowRecordImpl::RecordPath(), Text, false,
			TessaronOwnedFiles::EWrite::CreateOrReplace, Error))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 could not note the Blender window (pid %u, port %d): %s"), Pid, Port, *Error);
	}
}

uint32 BlenderWindowRecord::FindNotedWindowOn(int32 Port)
{
	TArray<uint8> Bytes;
	FString Error;
	if (!TessaronOwnedFiles::LoadFile(TessaronOwnedFiles::ProjectRoot(), BlenderWindowRecordImpl::RecordPath(), BlenderWindowRecordImpl::MaxRecordBytes,
			Bytes, Error))
	{
		return 0;
	}
	FString Text;
	FFileHelper::BufferToString(Text, Bytes.GetData(), Bytes.Num());
	TSharedPtr<FJsonObject> Record;
	double Pid = 0;
	double RecordedPort = 0;
	FString Project;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Record) || !Record.IsValid()
		|| !Record->TryGetNumberField(TEXT("pid"), Pid) || !Record->TryGetNumberField(TEXT("port"), RecordedPort)
		|| !Record->TryGetStringField(TEXT("project"), Project) || !TessaronProjectIdentity::IsThisProjectFile(Project))
	{
		return 0;
	}
	const bool bNamesListener = RecordedPort == Port && Pid >= 1 && Pid <= MAX_uint32 && BlenderListenerOwner::IsListenerOfProcess(Port, static_cast<uint32>(Pid));
	return bNamesListener ? static_cast<uint32>(Pid) : 0;
}
