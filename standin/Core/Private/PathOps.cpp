#include "PathOps.h"

#include "OsText.h"

#include <cerrno>
#include <unistd.h>

namespace StandIn::Os::PathOps
{
	namespace
	{
		bool IsDriveComponent(std::u16string_view Component)
		{
			return Component.size() == 2 && Component[1] == u':'
				&& ((Component[0] >= u'A' && Component[0] <= u'Z') || (Component[0] >= u'a' && Component[0] <= u'z'));
		}
	}

	void Normalize(std::u16string& Path)
	{
		for (char16_t& C : Path)
		{
			if (C == u'\\')
			{
				C = u'/';
			}
		}
	}

	bool IsRelative(std::u16string_view Path)
	{
		if (Path.empty())
		{
			return true;
		}
		if (IsSlash(Path[0]))
		{
			return false;
		}
		return !(Path.size() >= 2 && IsDriveComponent(Path.substr(0, 2)));
	}

	void Append(std::u16string& Path, std::u16string_view Part)
	{
		if (Part.empty())
		{
			if (!Path.empty() && !IsSlash(Path.back()))
			{
				Path.push_back(u'/');
			}
			return;
		}
		if (!Path.empty() && !IsSlash(Path.back()) && !IsSlash(Part.front()))
		{
			Path.push_back(u'/');
		}
		else if (!Path.empty() && IsSlash(Path.back()) && IsSlash(Part.front()))
		{
			Part.remove_prefix(1);
		}
		Path.append(Part);
	}

	std::vector<std::u16string_view> Components(std::u16string_view Path)
	{
		std::vector<std::u16string_view> Result;
		size_t Start = 0;
		while (Start <= Path.size())
		{
			size_t End = Start;
			while (End < Path.size() && !IsSlash(Path[End]))
			{
				++End;
			}
			if (End > Start)
			{
				Result.push_back(Path.substr(Start, End - Start));
			}
			Start = End + 1;
		}
		return Result;
	}

	bool Collapse(std::u16string& Path)
	{
		Normalize(Path);
		if (Path.empty())
		{
			return true;
		}
		const bool bAbsolute = Path[0] == u'/';
		const bool bTrailingSlash = Path.size() > 1 && Path.back() == u'/';

		bool bResolved = true;
		std::vector<std::u16string> Kept;
		bool bHasDrive = false;
		const std::vector<std::u16string_view> Parts = Components(Path);
		for (size_t Index = 0; Index < Parts.size(); ++Index)
		{
			const std::u16string_view Part = Parts[Index];
			if (Part == u".")
			{
				continue;
			}
			if (Index == 0 && !bAbsolute && IsDriveComponent(Part))
			{
				bHasDrive = true;
				Kept.emplace_back(Part);
				continue;
			}
			if (Part == u"..")
			{
				const size_t Floor = bHasDrive ? 1 : 0;
				if (Kept.size() > Floor && Kept.back() != u"..")
				{
					Kept.pop_back();
				}
				else
				{
					bResolved = false;
					Kept.emplace_back(Part);
				}
				continue;
			}
			Kept.emplace_back(Part);
		}

		std::u16string Result;
		if (bAbsolute)
		{
			Result.push_back(u'/');
		}
		for (size_t Index = 0; Index < Kept.size(); ++Index)
		{
			if (Index > 0)
			{
				Result.push_back(u'/');
			}
			Result += Kept[Index];
		}
		if (bHasDrive && Kept.size() == 1)
		{
			Result.push_back(u'/');
		}
		else if (bTrailingSlash && !Kept.empty())
		{
			Result.push_back(u'/');
		}
		Path = std::move(Result);
		return bResolved;
	}

	std::u16string ToFull(std::u16string_view Base, std::u16string_view Path)
	{
		std::u16string Full;
		if (IsRelative(Path))
		{
			Full.assign(Base);
			Append(Full, Path);
		}
		else
		{
			Full.assign(Path);
		}
		Collapse(Full);
		if (Full.empty())
		{
			Full = u"/";
		}
		return Full;
	}

	std::u16string CurrentDirectory()
	{
		std::string Buffer(4096, '\0');
		while (getcwd(Buffer.data(), Buffer.size()) == nullptr)
		{
			if (errno != ERANGE || Buffer.size() > (1u << 20))
			{
				return u"/";
			}
			Buffer.resize(Buffer.size() * 2);
		}
		Buffer.resize(std::char_traits<char>::length(Buffer.c_str()));
		std::u16string Result = Utf8ToUtf16(Buffer);
		if (Result.empty() || Result.back() != u'/')
		{
			Result.push_back(u'/');
		}
		return Result;
	}
}
