// Stand-in for the engine's Windows/HideWindowsPlatformTypes.h: closes the block that
// AllowWindowsPlatformTypes.h opened. Only the Windows check of our modules reads it. The SDK's
// headers define TEXT and the A/W name macros; TEXT goes back to the engine's, and the name macros
// that would rename engine functions our modules call (FPlatformMisc::GetEnvironmentVariable,
// IFileManager's Delete and Copy, ...) are removed.
#undef TEXT
#define TEXT(x) TEXT_PASTE(x)
#undef GetEnvironmentVariable
#undef SetEnvironmentVariable
#undef GetCurrentDirectory
#undef CreateDirectory
#undef DeleteFile
#undef CopyFile
#undef MoveFile
#undef GetObject
#undef GetMessage
#undef GetClassName
#undef GetCommandLine
#undef GetUserName
#undef GetComputerName
#undef UpdateResource
#undef FindText
#undef DrawText
#undef LoadString
#undef SendMessage
#undef PostMessage
#undef CreateEvent
#undef CreateMutex
#undef CreateProcess
#undef GetFileAttributes
#undef SetFileAttributes
#undef GetTempPath
#undef GetTempFileName
#undef GetModuleFileName
#undef GetModuleHandle
#undef FormatMessage
#undef OpenEvent
#undef RegisterClass
#undef ReportEvent
#undef Yield
