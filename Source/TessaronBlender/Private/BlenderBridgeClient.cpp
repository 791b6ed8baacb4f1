#include "BlenderBridgeClient.h"

#include "HAL/PlatformTime.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

namespace BlenderBridgeClientImpl
{
	constexpr int32 ReadChunkBytes = 65536;
	constexpr double ReadSliceSeconds = 0.2;

	// How much of a line that is not JSON the error quotes.
	constexpr int32 QuotedLineBytes = 120;
	// Ids are whole numbers far below this; anything at or beyond it cannot be one of ours.
	constexpr double MaxRequestId = 9.0e15;

	bool IsJsonSpace(uint8 Byte)
	{
		return Byte == ' ' || Byte == '\t' || Byte == '\r' || Byte == '\n';
	}

	bool IsBlank(const uint8* Data, int32 Num)
	{
		for (int32 Index = 0; Index < Num; ++Index)
		{
			if (!IsJsonSpace(Data[Index]) && !(Data[Index] == 0 && Index == Num - 1))
			{
				return false;
			}
		}
		return true;
	}

	// The start of a line, as text an error message can carry.
	FString QuoteLineStart(const uint8* Data, int32 Num)
	{
		while (Num > 0 && IsJsonSpace(Data[Num - 1]))
		{
			--Num;
		}
		const int32 Shown = FMath::Min(Num, QuotedLineBytes);
		const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Data), Shown);
		FString Quoted(Converted.Length(), Converted.Get());
		for (TCHAR& Char : Quoted)
		{
			if (Char < 0x20 || Char == 0x7F)
			{
				Char = TEXT('?');
			}
		}
		return Shown < Num ? Quoted + TEXT("...") : Quoted;
	}
}

const TCHAR* const FBlenderBridgeClient::StoppedError = TEXT("Blender session stopped");
const TCHAR* const FBlenderBridgeClient::TimedOutError = TEXT("timed out waiting for Blender");

FBlenderBridgeClient::FBlenderBridgeClient(int32 InPort, const FString& InToken, bool bInPlainAddon)
	: Port(InPort)
	, Token(InToken)
	, bPlainAddon(bInPlainAddon)
{
}

FBlenderBridgeClient::~FBlenderBridgeClient()
{
	Close();
}

bool FBlenderBridgeClient::Connect(double TimeoutSeconds, FString& OutError)
{
	Close();
	ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
	FSocket* NewSocket = Sockets ? Sockets->CreateSocket(NAME_Stream, TEXT("DravikBlender"), false) : nullptr;
	if (!NewSocket)
	{
		OutError = TEXT("could not create socket");
		return false;
	}
	TSharedRef<FInternetAddr> Addr = Sockets->CreateInternetAddr();
	Addr->SetLoopbackAddress();
	Addr->SetPort(Port);
	NewSocket->SetNoDelay(true);
	NewSocket->SetNonBlocking(true);
	bool bConnected = false;
	if (NewSocket->Connect(*Addr))
	{
		bConnected = NewSocket->Wait(ESocketWaitConditions::WaitForWrite, FTimespan::FromSeconds(FMath::Max(0.0, TimeoutSeconds)))
			&& NewSocket->GetConnectionState() == SCS_Connected;
	}
	if (!bConnected)
	{
		NewSocket->Close();
		Sockets->DestroySocket(NewSocket);
		OutError = FString::Printf(TEXT("nothing listening on 127.0.0.1:%d"), Port);
		return false;
	}
	NewSocket->SetNonBlocking(false);
	Socket = NewSocket;
	return true;
}

void FBlenderBridgeClient::Close()
{
	if (Socket)
	{
		Socket->Close();
		if (ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM))
		{
			Sockets->DestroySocket(Socket);
		}
		Socket = nullptr;
	}
	ReceiveBuffer.Reset();
	ReceiveScan = FReceiveScan();
}

TSharedPtr<FJsonObject> FBlenderBridgeClient::ParseOneObject(const uint8* Data, int32 Num)
{
	using namespace BlenderBridgeClientImpl;
	if (Num > 0 && Data[Num - 1] == 0)
	{
		--Num;
	}
	int32 Begin = 0;
	while (Begin < Num && IsJsonSpace(Data[Begin]))
	{
		++Begin;
	}
	int32 End = Num;
	while (End > Begin && IsJsonSpace(Data[End - 1]))
	{
		--End;
	}
	// One object only: it must open the text and its closing brace must end it.
	if (End - Begin < 2 || Data[Begin] != '{' || Data[End - 1] != '}')
	{
		return nullptr;
	}
	const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Data + Begin), End - Begin);
	const FString Text(Converted.Length(), Converted.Get());
	TSharedPtr<FJsonValue> Value;
	const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(Text);
	if (!FJsonSerializer::Deserialize(Reader, Value) || !Value.IsValid() || Value->Type != EJson::Object)
	{
		return nullptr;
	}
	// Two objects back to back also begin with '{' and end with '}': read one more token to refuse them.
	EJsonNotation Notation;
	if (Reader->ReadNext(Notation))
	{
		return nullptr;
	}
	return Value->AsObject();
}

bool FBlenderBridgeClient::PeerHasClosed()
{
	if (!Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::Zero()))
	{
		return false;
	}
	// Readable with nothing to read is the peer's end of stream; bytes waiting (a late progress line) are kept.
	uint8 Byte = 0;
	int32 Read = 0;
	return !Socket->Recv(&Byte, 1, Read, ESocketReceiveFlags::Peek) || Read <= 0;
}

bool FBlenderBridgeClient::TakeMessage(TArray<uint8>& Buffer, bool bPlain, FReceiveScan& Scan, TSharedPtr<FJsonObject>& OutMessage,
	FString& OutError)
{
	using namespace BlenderBridgeClientImpl;
	OutMessage.Reset();
	if (!bPlain)
	{
		for (;;)
		{
			const uint8* Data = Buffer.GetData();
			int32 LineEnd = INDEX_NONE;
			for (int32 Index = FMath::Max(0, Scan.LineEndSearched); Index < Buffer.Num(); ++Index)
			{
				if (Data[Index] == '\n')
				{
					LineEnd = Index;
					break;
				}
			}
			if (LineEnd == INDEX_NONE)
			{
				Scan.LineEndSearched = Buffer.Num();
				break;
			}
			// What follows the line is looked at afresh.
			Scan = FReceiveScan{0, 0, 0, false, false, false, false, Scan.WholeParses};
			const uint8* Line = Buffer.GetData();
			if (IsBlank(Line, LineEnd))
			{
				Buffer.RemoveAt(0, LineEnd + 1);
				continue;
			}
			// A line that is not one object (NaN written by a careless encoder, a stray print) can never become
			// the reply: waiting on would only run into the timeout, so the request fails now and says what came.
			TSharedPtr<FJsonObject> Message = ParseOneObject(Line, LineEnd);
			if (!Message.IsValid())
			{
				OutError = TEXT("Blender sent a line that is not a JSON object: ") + QuoteLineStart(Line, LineEnd);
				return false;
			}
			Buffer.RemoveAt(0, LineEnd + 1);
			OutMessage = Message;
			return true;
		}
	}
	// No line end: the bytes so far may be one whole object. Only the bytes not yet looked at are scanned, for
	// the point where the top-level object closes; only then is the whole parsed.
	bool bJustClosed = false;
	const uint8* Data = Buffer.GetData();
	for (int32 Index = FMath::Max(0, Scan.Scanned); Index < Buffer.Num() && !Scan.bSpoiled; ++Index)
	{
		const uint8 Byte = Data[Index];
		if (Scan.bInString)
		{
			if (Scan.bEscape)
			{
				Scan.bEscape = false;
			}
			else if (Byte == '\\')
			{
				Scan.bEscape = true;
			}
			else if (Byte == '"')
			{
				Scan.bInString = false;
			}
			continue;
		}
		if (Byte == '{' || Byte == '[')
		{
			// At the top only one object may stand.
			Scan.bSpoiled = Scan.Depth == 0 && (Byte == '[' || Scan.bClosed);
			++Scan.Depth;
		}
		else if (Byte == '}' || Byte == ']')
		{
			--Scan.Depth;
			Scan.bSpoiled = Scan.Depth < 0;
			if (Scan.Depth == 0)
			{
				Scan.bClosed = true;
				bJustClosed = true;
			}
		}
		else if (Byte == '"' && Scan.Depth > 0)
		{
			Scan.bInString = true;
		}
		else if (Scan.Depth == 0 && !IsJsonSpace(Byte) && !(Byte == 0 && Index == Buffer.Num() - 1))
		{
			// Around the object only white space, and one NUL at the very end.
			Scan.bSpoiled = true;
		}
	}
	Scan.Scanned = Buffer.Num();
	if (bJustClosed && !Scan.bSpoiled)
	{
		++Scan.WholeParses;
		if (TSharedPtr<FJsonObject> Whole = ParseOneObject(Buffer.GetData(), Buffer.Num()))
		{
			Buffer.Reset();
			Scan = FReceiveScan{0, 0, 0, false, false, false, false, Scan.WholeParses};
			OutMessage = Whole;
			return true;
		}
		// Closed yet not one object: more bytes cannot mend it.
		Scan.bSpoiled = true;
	}
	return true;
}

bool FBlenderBridgeClient::IsReplyToAnother(const FJsonObject& Message, int64 Id)
{
	const TSharedPtr<FJsonValue> IdValue = Message.TryGetField(TEXT("id"));
	if (!IdValue.IsValid() || IdValue->Type != EJson::Number)
	{
		return false;
	}
	// The range check comes first: a huge or non-finite id has no integer form, and is no id of ours.
	const double ReplyId = IdValue->AsNumber();
	return !(FMath::Abs(ReplyId) < BlenderBridgeClientImpl::MaxRequestId) || static_cast<int64>(ReplyId) != Id;
}

bool FBlenderBridgeClient::ReadMessage(double Deadline, TSharedPtr<FJsonObject>& OutMessage, FString& OutError)
{
	using namespace BlenderBridgeClientImpl;
	if (!TakeMessage(ReceiveBuffer, bPlainAddon, ReceiveScan, OutMessage, OutError))
	{
		return false;
	}
	if (OutMessage.IsValid())
	{
		return true;
	}
	TArray<uint8> Chunk;
	Chunk.SetNumUninitialized(ReadChunkBytes);
	for (;;)
	{
		if (IsStopRequested())
		{
			OutError = StoppedError;
			return false;
		}
		if (FPlatformTime::Seconds() >= Deadline)
		{
			OutError = TimedOutError;
			return false;
		}
		if (!Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::FromSeconds(ReadSliceSeconds)))
		{
			continue;
		}
		int32 Read = 0;
		if (!Socket->Recv(Chunk.GetData(), Chunk.Num(), Read) || Read <= 0)
		{
			OutError = TEXT("Blender closed the connection (crashed or quit?)");
			return false;
		}
		ReceiveBuffer.Append(Chunk.GetData(), Read);
		if (!TakeMessage(ReceiveBuffer, bPlainAddon, ReceiveScan, OutMessage, OutError))
		{
			return false;
		}
		if (OutMessage.IsValid())
		{
			return true;
		}
		// What is left is one unfinished message.
		if (ReceiveBuffer.Num() > MaxMessage)
		{
			OutError = MaxMessage >= 1024 * 1024
				? FString::Printf(TEXT("Blender sent a message larger than %d MiB without ending it; the connection was closed"), MaxMessage / (1024 * 1024))
				: FString::Printf(TEXT("Blender sent a message larger than %d KiB without ending it; the connection was closed"), MaxMessage / 1024);
			return false;
		}
	}
}

bool FBlenderBridgeClient::Request(const FString& Type, const TSharedPtr<FJsonObject>& Params, double TimeoutSeconds,
	TSharedPtr<FJsonObject>& OutReply, FString& OutError, const FBlenderProgressCallback& OnProgress)
{
	if (!Socket)
	{
		OutError = TEXT("not connected");
		return false;
	}
	if (IsStopRequested())
	{
		OutError = StoppedError;
		Close();
		return false;
	}
	const int64 Id = NextRequestId++;
	const TSharedRef<FJsonObject> Body = MakeShared<FJsonObject>();
	if (!bPlainAddon)
	{
		Body->SetNumberField(TEXT("id"), static_cast<double>(Id));
		Body->SetStringField(TEXT("token"), Token);
	}
	Body->SetStringField(TEXT("type"), Type);
	Body->SetObjectField(TEXT("params"), Params.IsValid() ? Params : MakeShared<FJsonObject>());
	FString Text;
	const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text);
	FJsonSerializer::Serialize(Body, Writer);
	if (!bPlainAddon)
	{
		Text += TEXT("\n");
	}
	// A connection the add-on closed while idle still takes the first send; find that out before sending so the
	// caller's retry (on "send failed") reconnects instead of waiting for a reply that cannot come.
	if (PeerHasClosed())
	{
		OutError = TEXT("send failed (Blender closed the connection)");
		Close();
		return false;
	}
	const FTCHARToUTF8 Utf8(*Text);
	const uint8* Bytes = reinterpret_cast<const uint8*>(Utf8.Get());
	int32 Left = Utf8.Length();
	while (Left > 0)
	{
		int32 Sent = 0;
		if (!Socket->Send(Bytes, Left, Sent) || Sent <= 0)
		{
			OutError = TEXT("send failed (Blender closed the connection)");
			Close();
			return false;
		}
		Bytes += Sent;
		Left -= Sent;
	}
	const double Deadline = FPlatformTime::Seconds() + TimeoutSeconds;
	for (;;)
	{
		TSharedPtr<FJsonObject> Message;
		if (!ReadMessage(Deadline, Message, OutError))
		{
			Close();
			return false;
		}
		if (Message->HasField(TEXT("progress")))
		{
			if (OnProgress)
			{
				FString ProgressMessage;
				Message->TryGetStringField(TEXT("message"), ProgressMessage);
				// Only a finite fraction reaches the job; the bound keeps the float conversion defined.
				const double Progress = Message->GetNumberField(TEXT("progress"));
				OnProgress(FMath::IsFinite(Progress) ? static_cast<float>(FMath::Clamp(Progress, -1.0e6, 1.0e6)) : 0.0f, ProgressMessage);
			}
			continue;
		}
		if (!bPlainAddon && IsReplyToAnother(*Message, Id))
		{
			continue;
		}
		OutReply = Message;
		return true;
	}
}
