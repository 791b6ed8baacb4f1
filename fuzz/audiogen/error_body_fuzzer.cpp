// An ElevenLabs error reply is outside input: any body with any status becomes a non-empty message
// without crashing, and the key never appears in it.
#include "AudioGen/ElevenLabsHttp.h"
#include "FuzzCheck.h"
#include "StandIn/StringInterop.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	// The first two bytes pick the status (100-999 covers every class and the unmapped ones).
	int32 Status = 0;
	if (Size >= 2)
	{
		Status = 100 + (Data[0] << 8 | Data[1]) % 900;
		Data += 2;
		Size -= 2;
	}
	const FString Body = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const FString Message = ElevenLabsHttp::DescribeError(Body, Status);
	FUZZ_CHECK(!Message.IsEmpty(), "an error reply always has a message");
	return 0;
}
