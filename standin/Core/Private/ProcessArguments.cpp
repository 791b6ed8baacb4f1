#include "ProcessArguments.h"

#include "OsText.h"

namespace StandIn::Os
{
	std::vector<std::u16string> SplitArguments(std::u16string_view Params)
	{
		std::vector<std::u16string> Arguments;
		size_t Index = 0;
		const size_t Size = Params.size();
		for (;;)
		{
			while (Index < Size && IsSpace(Params[Index]))
			{
				++Index;
			}
			if (Index >= Size)
			{
				break;
			}
			std::u16string Argument;
			bool bInQuotes = false;
			while (Index < Size)
			{
				const char16_t C = Params[Index];
				if (C == u'\\')
				{
					size_t Backslashes = 0;
					while (Index < Size && Params[Index] == u'\\')
					{
						++Backslashes;
						++Index;
					}
					if (Index < Size && Params[Index] == u'"')
					{
						Argument.append(Backslashes / 2, u'\\');
						if (Backslashes % 2 == 1)
						{
							Argument.push_back(u'"');
							++Index;
						}
					}
					else
					{
						Argument.append(Backslashes, u'\\');
					}
					continue;
				}
				if (C == u'"')
				{
					if (bInQuotes && Index + 1 < Size && Params[Index + 1] == u'"')
					{
						Argument.push_back(u'"');
						Index += 2;
						continue;
					}
					bInQuotes = !bInQuotes;
					++Index;
					continue;
				}
				if (!bInQuotes && IsSpace(C))
				{
					break;
				}
				Argument.push_back(C);
				++Index;
			}
			Arguments.push_back(std::move(Argument));
		}
		return Arguments;
	}
}
