// A quick stand-in for powershell.exe in the GLB clean-up benchmark: takes the conversion's script, writes a
// small PNG to the path of its second single-quoted literal ('' is a quote) and exits 0; 2 for any other call.
#include "ModelFiles.h"

#include <cstring>
#include <fstream>
#include <string>

namespace
{
	// The literal that follows `marker`, its doubled quotes undone; empty when there is none.
	std::string LiteralAfter(const std::string& script, const std::string& marker)
	{
		size_t at = script.find(marker);
		if (at == std::string::npos)
		{
			return {};
		}
		std::string value;
		for (at += marker.size(); at < script.size(); ++at)
		{
			if (script[at] == '\'')
			{
				if (at + 1 < script.size() && script[at + 1] == '\'')
				{
					value.push_back('\'');
					++at;
					continue;
				}
				return value;
			}
			value.push_back(script[at]);
		}
		return {};
	}
}

int main(int argc, char** argv)
{
	if (argc != 4 || std::strcmp(argv[1], "-NoProfile") != 0 || std::strcmp(argv[2], "-Command") != 0)
	{
		return 2;
	}
	const std::string target = LiteralAfter(argv[3], "$o=[IO.File]::Create('");
	if (target.empty())
	{
		return 2;
	}
	std::ofstream(target, std::ios::binary) << fake_meshy::MakePng(4, 4);
	return 0;
}
