#include "BlenderWindowRecord.h"

#include "BlenderSession.h"

#include "Dom/JsonObject.h"
#include "HAL/PlatformProcess.h"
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
	// A second editor of the same project sees that the window is this one's while it runs.
	Record->SetNumberField(TEXT("editor_pid"), FPlatformProcess::GetCurrentProcessId());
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

bool BlenderWindowRecord::FindNotedWindow(FNotedWindow& OutWindow)
{
	TArray<uint8> Bytes;
	FString Error;
	if (!TessaronOwnedFiles::LoadFile(TessaronOwnedFiles::ProjectRoot(), BlenderWindowRecordImpl::RecordPath(), BlenderWindowRecordImpl::MaxRecordBytes,
			Bytes, Error))
	{
		return false;
	}
	FString Text;
	FFileHelper::BufferToString(Text, Bytes.GetData(), Bytes.Num());
	TSharedPtr<FJsonObject> Record;
	double Pid = 0;
	double Port = 0;
	FString Project;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Record) || !Record.IsValid()
		|| !Record->TryGetNumberField(TEXT("pid"), Pid) || !Record->TryGetNumberField(TEXT("port"), Port)
		|| !Record->TryGetStringField(TEXT("project"), Project) || !TessaronProjectIdentity::IsThisProjectFile(Project)
		|| Pid < 1 || Pid > MAX_uint32 || Port < 1 || Port > 65535
		|| !BlenderListenerOwner::IsListenerOfProcess(static_cast<int32>(Port), static_cast<uint32>(Pid)))
	{
		return false;
	}
	OutWindow.Pid = static_cast<uint32>(Pid);
	OutWindow.Port = static_cast<int32>(Port);
	double EditorPid = 0;
	if (Record->TryGetNumberField(TEXT("editor_pid"), EditorPid) && EditorPid >= 1 && EditorPid <= MAX_uint32)
	{
		const uint32 Editor = static_cast<uint32>(EditorPid);
		OutWindow.bLeftByItsEditor = Editor == FPlatformProcess::GetCurrentProcessId() || !FPlatformProcess::IsApplicationRunning(Editor);
	}
	return true;
}

uint32 BlenderWindowRecord::FindNotedWindowOn(int32 Port)
{
	FNotedWindow Noted;
	return FindNotedWindow(Noted) && Noted.Port == Port ? Noted.Pid : 0;
}

bool BlenderWindowRecord::IsWindowLeftToThisProject(int32 Port, uint32 Pid)
{
	FNotedWindow Noted;
	return FindNotedWindow(Noted) && Noted.IsLeft(Port, Pid);
}
