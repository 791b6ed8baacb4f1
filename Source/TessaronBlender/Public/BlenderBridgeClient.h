// One TCP connection on 127.0.0.1 to a Blender bridge add-on: newline-delimited JSON with ids and the shared
// token (the plug-in's own add-on), or one bare JSON object per exchange (the plain add-on).
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"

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

	int32 GetPort() const { return Port; }
	bool IsPlainAddon() const { return bPlainAddon; }

	// The whole text as exactly one JSON object, white space around it allowed, one trailing NUL ignored.
	static TSharedPtr<FJsonObject> ParseOneObject(const uint8* Data, int32 Num);

private:
	bool ReadMessage(double Deadline, TSharedPtr<FJsonObject>& OutMessage, FString& OutError);
	TSharedPtr<FJsonObject> TakeBufferedMessage();
	bool PeerHasClosed();

	FSocket* Socket = nullptr;
	int32 Port = 0;
	FString Token;
	bool bPlainAddon = false;
	int64 NextRequestId = 1;
	TArray<uint8> ReceiveBuffer;
};
