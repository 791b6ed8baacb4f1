/*
 * Walks the raw bytes once, tracking whether it stands inside a string; [1,2] costs 2, one for '['
 * and one for ','.
 */
#include "Http/TessaronJsonCost.h"

namespace TessaronJsonCost
{
	int64 CountValues(const uint8* Bytes, int64 Num, int64 Limit)
	{
		int64 Count = 0;
		bool bInString = false;
		for (int64 Index = 0; Index < Num; ++Index)
		{
			const uint8 Byte = Bytes[Index];
			if (bInString)
			{
				if (Byte == '\\')
				{
					// Steps over the escaped byte, so the quote in \" does not end the string.
					++Index;
				}
				else if (Byte == '"')
				{
					bInString = false;
				}
				continue;
			}
			switch (Byte)
			{
			case '"':
				bInString = true;
				break;
			case '[':
			case '{':
			case ',':
			case ':':
				if (++Count > Limit)
				{
					return Count;
				}
				break;
			default:
				break;
			}
		}
		return Count;
	}
}
