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

	enum class ENotedStart
	{
		// Written before starts were noted.
		None,
		// Something that is no start.
		Damaged,
		Noted,
	};

	// A process's start as the note keeps it: text of its digits.
	ENotedStart ReadNotedStart(const FJsonObject& Record, const TCHAR* Field, uint64& OutStart)
	{
		const TSharedPtr<FJsonValue> StartField = Record.TryGetField(Field);
		if (!StartField.IsValid())
		{
			return ENotedStart::None;
		}
		return StartField->Type == EJson::String && BlenderProcessStart::FromText(TCHAR_TO_UTF8(*StartField->AsString()), OutStart)
			? ENotedStart::Noted
			: ENotedStart::Damaged;
	}

	// Whether the editor the note names still runs: a process of its id that started when it did. The system hands a
	// freed process id to a later process (Windows soon, Linux once its ids wrap), which is not that editor. A note
	// without the start (written before the start was noted, or damaged), or a running process whose start cannot be
	// read, is judged by the id alone, as before: the window is then only let go of, never quit, while a process that
	// may be its editor runs.
	bool IsNotedEditorRunning(uint32 Editor, const FJsonObject& Record)
	{
		// This process after its modules restarted (or an earlier one whose id it got) has left the window.
		if (Editor == FPlatformProcess::GetCurrentProcessId() || !FPlatformProcess::IsApplicationRunning(Editor))
		{
			return false;
		}
		uint64 NotedStart = 0;
		if (ReadNotedStart(Record, TEXT("editor_start"), NotedStart) != ENotedStart::Noted)
		{
			return true;
		}
		uint64 Start = 0;
		if (!BlenderProcessStart::Read(Editor, Start))
		{
			// It may have exited since it was asked about.
			return FPlatformProcess::IsApplicationRunning(Editor);
		}
		return Start == NotedStart;
	}

	// Whether the process Pid, which holds the noted port, is the window the note names: the process of its id that
	// started when it did. Once the window has quit, the system may hand its id to another Blender (Windows soon), which
	// may take its port too (ports are taken first-free): that Blender is not this project's window. A start that
	// cannot be read, or a noted one that is no start, does not show it is the window: that Blender is then only let
	// go of, never quit. A note written before starts were noted is judged by the id alone, as before.
	bool IsNotedWindowsProcess(uint32 Pid, const FJsonObject& Record)
	{
		uint64 NotedStart = 0;
		switch (ReadNotedStart(Record, TEXT("start"), NotedStart))
		{
		case ENotedStart::None:
			return true;
		case ENotedStart::Damaged:
			return false;
		default:
			break;
		}
		uint64 Start = 0;
		return BlenderProcessStart::Read(Pid, Start) && Start == NotedStart;
	}
}

void BlenderWindowRecord::Write(uint32 Pid, int32 Port)
{
	// The window is known by its process id and its process's start: a window whose start cannot be read has quit
	// already (or cannot be looked at), and a note without it would name whatever gets its id and port next.
	uint64 WindowStart = 0;
	if (!BlenderProcessStart::Read(Pid, WindowStart))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 could not note the Blender window (pid %u, port %d): its process's start cannot be read"), Pid,
			Port);
		return;
	}
	TSharedRef<FJsonObject> Record = MakeShared<FJsonObject>();
	Record->SetNumberField(TEXT("pid"), Pid);
	Record->SetStringField(TEXT("start"), BlenderProcessStart::ToText(WindowStart));
	Record->SetNumberField(TEXT("port"), Port);
	// A project folder copied with its Saved folder carries the note along: it names the project that wrote it.
	Record->SetStringField(TEXT("project"), TessaronProjectIdentity::GetProjectFile());
	// A second editor of the same project sees that the window is this one's while it runs: this process, known by
	// its id and when it started (as text: the number may not fit a JSON number exactly).
	const uint32 Editor = FPlatformProcess::GetCurrentProcessId();
	Record->SetNumberField(TEXT("editor_pid"), Editor);
	uint64 EditorStart = 0;
	if (BlenderProcessStart::Read(Editor, EditorStart))
	{
		Record->SetStringField(TEXT("editor_start"), BlenderProcessStart::ToText(EditorStart));
	}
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
		|| !BlenderListenerOwner::IsListenerOfProcess(static_cast<int32>(Port), static_cast<uint32>(Pid))
		|| !BlenderWindowRecordImpl::IsNotedWindowsProcess(static_cast<uint32>(Pid), *Record))
	{
		return false;
	}
	OutWindow.Pid = static_cast<uint32>(Pid);
	OutWindow.Port = static_cast<int32>(Port);
	double EditorPid = 0;
	if (Record->TryGetNumberField(TEXT("editor_pid"), EditorPid) && EditorPid >= 1 && EditorPid <= MAX_uint32)
	{
		OutWindow.bLeftByItsEditor = !BlenderWindowRecordImpl::IsNotedEditorRunning(static_cast<uint32>(EditorPid), *Record);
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
