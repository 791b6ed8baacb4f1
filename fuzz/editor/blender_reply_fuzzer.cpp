// What a Blender bridge sends back is outside input: any bytes, cut into reads anywhere, come out as whole
// JSON objects or as one error naming the bad line, never a crash, and every id, however large, is compared
// without leaving the integers.
#include "BlenderBridgeClient.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size == 0)
	{
		return 0;
	}
	// The first byte picks the dialect and how the rest is cut into reads.
	const bool bPlain = (Data[0] & 1) != 0;
	const size_t ReadSize = 1 + (Data[0] >> 1);
	++Data;
	--Size;
	TArray<uint8> Buffer;
	FBlenderBridgeClient::FReceiveScan Scan;
	for (size_t Offset = 0; Offset < Size; Offset += ReadSize)
	{
		const size_t Count = Offset + ReadSize < Size ? ReadSize : Size - Offset;
		Buffer.Append(Data + Offset, static_cast<int32>(Count));
		for (;;)
		{
			const int32 Before = Buffer.Num();
			TSharedPtr<FJsonObject> Message;
			FString Error;
			if (!FBlenderBridgeClient::TakeMessage(Buffer, bPlain, Scan, Message, Error))
			{
				FUZZ_CHECK(!Message.IsValid() && Error.StartsWith(TEXT("Blender sent a line that is not a JSON object: ")),
					"a bad line fails with its own error and no message");
				FUZZ_CHECK(Error.Len() < 200, "the error quotes only the start of the line");
				return 0;
			}
			if (!Message.IsValid())
			{
				FUZZ_CHECK(Buffer.Num() <= Before, "waiting for more never adds bytes");
				break;
			}
			FUZZ_CHECK(Buffer.Num() < Before, "a message taken leaves fewer bytes behind");
			FBlenderBridgeClient::IsReplyToAnother(*Message, 1);
			double Progress = 0;
			Message->TryGetNumberField(TEXT("progress"), Progress);
		}
	}
	return 0;
}
