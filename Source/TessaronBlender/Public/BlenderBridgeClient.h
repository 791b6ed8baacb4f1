// One TCP connection on 127.0.0.1 to a Blender bridge add-on: newline-delimited JSON with ids and the shared
// token (the plug-in's own add-on), or one bare JSON object per exchange (the plain add-on).
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"

#include <atomic>

class FSocket;

using FBlenderProgressCallback = TFunction<void(float, const FString&)>;

class TESSARONBLENDER_API FBlenderBridgeClient
{
public:
	FBlenderBridgeClient(int32 InPort, const FString& InToken, bool bInPlainAddon);
	~FBlenderBridgeClient();

	FBlenderBridgeClient(const FBlenderBridgeClient&) = delete;
	FBlenderBridgeClient& operator=(const FBlenderBridgeClient&) = delete;

	bool Connect(double TimeoutSeconds, FString& OutError);
	void Close();
	bool IsConnected() const { return Socket != nullptr; }

	// Sends one command and returns its reply unchanged. On false OutError says why and the connection is closed.
	bool Request(const FString& Type, const TSharedPtr<FJsonObject>& Params, double TimeoutSeconds, TSharedPtr<FJsonObject>& OutReply,
		FString& OutError, const FBlenderProgressCallback& OnProgress = FBlenderProgressCallback());

	// A flag the owner raises to end a request in flight: the request then fails with StoppedError at its next
	// read slice and closes the connection itself, so no other thread ever touches the socket under it.
	void SetStopFlag(const std::atomic<bool>* InStopFlag) { StopFlag = InStopFlag; }
	static const TCHAR* const StoppedError;
	static const TCHAR* const TimedOutError;
	// The most one message may hold before its end arrives: far above the largest reply the add-on sends (a world
	// snapshot of a very large scene, an agent's collected outputs), so only a broken or hostile peer reaches it.
	static constexpr int32 MaxMessageBytes = 128 * 1024 * 1024;
	// A lower cap, for questions whose replies are small (what a Blender found on a port is): a listener that
	// streams without end is cut off before it costs memory.
	void SetMaxMessageBytes(int32 Bytes) { MaxMessage = FMath::Clamp(Bytes, 1024, MaxMessageBytes); }

	int32 GetPort() const { return Port; }
	bool IsPlainAddon() const { return bPlainAddon; }

	// The whole text as exactly one JSON object, white space around it allowed, one trailing NUL ignored.
	static TSharedPtr<FJsonObject> ParseOneObject(const uint8* Data, int32 Num);
	// How far the received bytes have been looked at, kept between reads so that a message arriving in many
	// reads costs time in proportion to its length: each byte is searched for a line feed once, and the bytes
	// are parsed as a whole only when a top-level object has just closed, not after every read.
	struct FReceiveScan
	{
		int32 LineEndSearched = 0;
		int32 Scanned = 0;
		int32 Depth = 0;
		bool bInString = false;
		bool bEscape = false;
		// A top-level object has ended.
		bool bClosed = false;
		// Something other than one object (and white space) is in the bytes: they can never parse as one.
		bool bSpoiled = false;
		// How often the bytes were parsed as a whole.
		int32 WholeParses = 0;
	};
	// Takes the next message off the front of received bytes. False when a complete line is not a JSON object
	// (OutError quotes its start); true with OutMessage null when no message is complete yet. Scan belongs to
	// Buffer and goes with it from call to call.
	static bool TakeMessage(TArray<uint8>& Buffer, bool bPlain, FReceiveScan& Scan, TSharedPtr<FJsonObject>& OutMessage, FString& OutError);
	// Whether a message names an id (a number) that is not Id: the late reply of an earlier request.
	static bool IsReplyToAnother(const FJsonObject& Message, int64 Id);

private:
	bool ReadMessage(double Deadline, TSharedPtr<FJsonObject>& OutMessage, FString& OutError);
	bool PeerHasClosed();
	bool IsStopRequested() const { return StopFlag && StopFlag->load(); }

	FSocket* Socket = nullptr;
	int32 Port = 0;
	FString Token;
	bool bPlainAddon = false;
	int64 NextRequestId = 1;
	TArray<uint8> ReceiveBuffer;
	FReceiveScan ReceiveScan;
	const std::atomic<bool>* StopFlag = nullptr;
	int32 MaxMessage = MaxMessageBytes;
};
