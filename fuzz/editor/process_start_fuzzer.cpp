// The text of /proc/<pid>/stat is outside input: a process's name in it is whatever its program chose, spaces and
// parentheses included, and the start kept in a window note is text anyone may edit. Any bytes parse without a
// crash, and a start that reads is the one its text gives back.
#include "BlenderSession.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
	uint64 Start = 0;
	if (BlenderProcessStart::ParseProcStat(Text, Start))
	{
		uint64 Again = 0;
		FUZZ_CHECK(BlenderProcessStart::FromText(TCHAR_TO_UTF8(*BlenderProcessStart::ToText(Start)), Again) && Again == Start,
			"a start read from a stat line reads back from its text");
	}
	uint64 Noted = 0;
	if (BlenderProcessStart::FromText(Text, Noted))
	{
		FUZZ_CHECK(Size >= 1 && Size <= 20, "a noted start is 1 to 20 digits");
		uint64 Again = 0;
		FUZZ_CHECK(BlenderProcessStart::FromText(TCHAR_TO_UTF8(*BlenderProcessStart::ToText(Noted)), Again) && Again == Noted,
			"a noted start reads back from the text it is written as");
	}
	return 0;
}
