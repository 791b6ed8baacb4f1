#include "HttpWire.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace StandIn::HttpWire
{
	namespace
	{
		bool EqualsNoCase(std::string_view A, std::string_view B)
		{
			return A.size() == B.size()
				&& std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y)); });
		}

		bool IsTokenChar(char C)
		{
			if (std::isalnum(static_cast<unsigned char>(C)))
			{
				return true;
			}
			return std::string_view("!#$%&'*+-.^_`|~").find(C) != std::string_view::npos;
		}

		bool IsToken(std::string_view Text)
		{
			return !Text.empty() && std::all_of(Text.begin(), Text.end(), IsTokenChar);
		}

		std::string_view Trim(std::string_view Text)
		{
			while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
			{
				Text.remove_prefix(1);
			}
			while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
			{
				Text.remove_suffix(1);
			}
			return Text;
		}

		// Whether a comma-separated header value lists Token.
		bool ListHas(std::string_view Value, std::string_view Token)
		{
			while (!Value.empty())
			{
				const size_t Comma = Value.find(',');
				if (EqualsNoCase(Trim(Value.substr(0, Comma)), Token))
				{
					return true;
				}
				if (Comma == std::string_view::npos)
				{
					break;
				}
				Value.remove_prefix(Comma + 1);
			}
			return false;
		}

		FParseResult Bad(int Status, const char* Reason)
		{
			FParseResult Result;
			Result.State = EParse::Bad;
			Result.Status = Status;
			Result.Reason = Reason;
			return Result;
		}

		bool ParseDecimal(std::string_view Text, size_t& Out)
		{
			if (Text.empty() || Text.size() > 18 || !std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; }))
			{
				return false;
			}
			Out = 0;
			std::from_chars(Text.data(), Text.data() + Text.size(), Out);
			return true;
		}

		int HexDigit(char C)
		{
			if (C >= '0' && C <= '9') return C - '0';
			if (C >= 'a' && C <= 'f') return C - 'a' + 10;
			if (C >= 'A' && C <= 'F') return C - 'A' + 10;
			return -1;
		}
	}

	const std::string* FRequestHead::Find(std::string_view Name) const
	{
		for (const auto& [Key, Value] : Headers)
		{
			if (EqualsNoCase(Key, Name))
			{
				return &Value;
			}
		}
		return nullptr;
	}

	FParseResult ParseRequestHead(std::string_view Buffer, FRequestHead& OutHead)
	{
		// Blank lines before a request are tolerated (RFC 9112 section 2.2).
		size_t Start = 0;
		while (Start + 1 < Buffer.size() && Buffer[Start] == '\r' && Buffer[Start + 1] == '\n')
		{
			Start += 2;
		}
		const size_t End = Buffer.find("\r\n\r\n", Start);
		if (End == std::string_view::npos)
		{
			if (Buffer.size() > MaxHeadBytes)
			{
				return Bad(431, "Request header fields too large");
			}
			return FParseResult{};
		}
		if (End + 4 > MaxHeadBytes)
		{
			return Bad(431, "Request header fields too large");
		}

		FRequestHead Head;
		std::string_view Lines = Buffer.substr(Start, End - Start);
		const size_t LineEnd = Lines.find("\r\n");
		const std::string_view RequestLine = Lines.substr(0, LineEnd);
		Lines = LineEnd == std::string_view::npos ? std::string_view() : Lines.substr(LineEnd + 2);

		const size_t FirstSpace = RequestLine.find(' ');
		const size_t SecondSpace = FirstSpace == std::string_view::npos ? std::string_view::npos : RequestLine.find(' ', FirstSpace + 1);
		if (SecondSpace == std::string_view::npos || RequestLine.find(' ', SecondSpace + 1) != std::string_view::npos)
		{
			return Bad(400, "Malformed request line");
		}
		Head.Method = std::string(RequestLine.substr(0, FirstSpace));
		Head.Target = std::string(RequestLine.substr(FirstSpace + 1, SecondSpace - FirstSpace - 1));
		const std::string_view Version = RequestLine.substr(SecondSpace + 1);
		if (!IsToken(Head.Method) || Head.Target.empty() || Head.Target[0] != '/')
		{
			return Bad(400, "Malformed request line");
		}
		if (Version == "HTTP/1.1")
		{
			Head.Version = 11;
		}
		else if (Version == "HTTP/1.0")
		{
			Head.Version = 10;
		}
		else if (Version.substr(0, 5) == "HTTP/")
		{
			return Bad(505, "HTTP version not supported");
		}
		else
		{
			return Bad(400, "Malformed request line");
		}

		while (!Lines.empty())
		{
			const size_t Next = Lines.find("\r\n");
			const std::string_view Line = Lines.substr(0, Next);
			Lines = Next == std::string_view::npos ? std::string_view() : Lines.substr(Next + 2);
			if (Line.empty() || Line.front() == ' ' || Line.front() == '\t')
			{
				return Bad(400, "Obsolete line folding");
			}
			const size_t Colon = Line.find(':');
			if (Colon == std::string_view::npos || !IsToken(Line.substr(0, Colon)))
			{
				return Bad(400, "Malformed header line");
			}
			const std::string_view Value = Trim(Line.substr(Colon + 1));
			if (Value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
			{
				return Bad(400, "Malformed header value");
			}
			Head.Headers.emplace_back(std::string(Line.substr(0, Colon)), std::string(Value));
		}

		bool bHasLength = false;
		bool bHasChunked = false;
		for (const auto& [Name, Value] : Head.Headers)
		{
			if (EqualsNoCase(Name, "Content-Length"))
			{
				size_t Length = 0;
				if (!ParseDecimal(Value, Length) || (bHasLength && Length != Head.ContentLength))
				{
					return Bad(400, "Invalid Content-Length");
				}
				bHasLength = true;
				Head.ContentLength = Length;
			}
			else if (EqualsNoCase(Name, "Transfer-Encoding"))
			{
				if (!EqualsNoCase(Trim(Value), "chunked"))
				{
					return Bad(501, "Unsupported transfer coding");
				}
				bHasChunked = true;
			}
		}
		// Both framings at once is how requests get smuggled past intermediaries: refuse it.
		if (bHasLength && bHasChunked)
		{
			return Bad(400, "Both Content-Length and Transfer-Encoding");
		}
		if (Head.ContentLength > MaxBodyBytes)
		{
			return Bad(413, "Request body too large");
		}
		Head.bChunked = bHasChunked;

		const std::string* Connection = Head.Find("Connection");
		Head.bKeepAlive = Head.Version == 11 ? !(Connection && ListHas(*Connection, "close")) : (Connection && ListHas(*Connection, "keep-alive"));
		const std::string* Expect = Head.Find("Expect");
		Head.bExpectContinue = Head.Version == 11 && Expect && EqualsNoCase(*Expect, "100-continue");

		OutHead = std::move(Head);
		FParseResult Result;
		Result.State = EParse::Done;
		Result.HeadBytes = End + 4;
		return Result;
	}

	FParseResult DecodeChunkedBody(std::string_view Buffer, std::string& OutBody, size_t& OutConsumed)
	{
		std::string Body;
		size_t At = 0;
		while (true)
		{
			const size_t LineEnd = Buffer.find("\r\n", At);
			if (LineEnd == std::string_view::npos)
			{
				return Buffer.size() - At > 1024 ? Bad(400, "Malformed chunk size") : FParseResult{};
			}
			std::string_view SizeText = Buffer.substr(At, LineEnd - At);
			SizeText = SizeText.substr(0, SizeText.find(';'));
			SizeText = Trim(SizeText);
			if (SizeText.empty() || SizeText.size() > 8)
			{
				return Bad(400, "Malformed chunk size");
			}
			size_t Size = 0;
			for (char C : SizeText)
			{
				const int Digit = HexDigit(C);
				if (Digit < 0)
				{
					return Bad(400, "Malformed chunk size");
				}
				Size = Size * 16 + static_cast<size_t>(Digit);
			}
			At = LineEnd + 2;
			if (Size == 0)
			{
				// Trailer fields up to an empty line; their content is dropped.
				while (true)
				{
					const size_t TrailerEnd = Buffer.find("\r\n", At);
					if (TrailerEnd == std::string_view::npos)
					{
						return FParseResult{};
					}
					const bool bEmpty = TrailerEnd == At;
					At = TrailerEnd + 2;
					if (bEmpty)
					{
						break;
					}
				}
				OutBody = std::move(Body);
				OutConsumed = At;
				FParseResult Result;
				Result.State = EParse::Done;
				return Result;
			}
			if (Body.size() + Size > MaxBodyBytes)
			{
				return Bad(413, "Request body too large");
			}
			if (Buffer.size() < At + Size + 2)
			{
				return FParseResult{};
			}
			if (Buffer.substr(At + Size, 2) != "\r\n")
			{
				return Bad(400, "Malformed chunk");
			}
			Body.append(Buffer.substr(At, Size));
			At += Size + 2;
		}
	}

	std::string PercentDecode(std::string_view Text, bool bPlusIsSpace)
	{
		std::string Out;
		Out.reserve(Text.size());
		for (size_t Index = 0; Index < Text.size(); ++Index)
		{
			const char C = Text[Index];
			if (C == '%' && Index + 2 < Text.size() && HexDigit(Text[Index + 1]) >= 0 && HexDigit(Text[Index + 2]) >= 0)
			{
				Out.push_back(static_cast<char>(HexDigit(Text[Index + 1]) * 16 + HexDigit(Text[Index + 2])));
				Index += 2;
			}
			else if (C == '+' && bPlusIsSpace)
			{
				Out.push_back(' ');
			}
			else
			{
				Out.push_back(C);
			}
		}
		return Out;
	}

	void SplitTarget(const std::string& Target, std::string& OutPath, std::vector<std::pair<std::string, std::string>>& OutQuery)
	{
		const size_t Question = Target.find('?');
		OutPath = PercentDecode(std::string_view(Target).substr(0, Question), false);
		OutQuery.clear();
		if (Question == std::string::npos)
		{
			return;
		}
		std::string_view Query = std::string_view(Target).substr(Question + 1);
		while (!Query.empty())
		{
			const size_t Amp = Query.find('&');
			const std::string_view Pair = Query.substr(0, Amp);
			if (!Pair.empty())
			{
				const size_t Equals = Pair.find('=');
				OutQuery.emplace_back(PercentDecode(Pair.substr(0, Equals), true),
					Equals == std::string_view::npos ? std::string() : PercentDecode(Pair.substr(Equals + 1), true));
			}
			if (Amp == std::string_view::npos)
			{
				break;
			}
			Query.remove_prefix(Amp + 1);
		}
	}

	std::string_view ReasonPhrase(int Status)
	{
		switch (Status)
		{
		case 100: return "Continue";
		case 200: return "OK";
		case 201: return "Created";
		case 202: return "Accepted";
		case 204: return "No Content";
		case 301: return "Moved Permanently";
		case 302: return "Found";
		case 304: return "Not Modified";
		case 400: return "Bad Request";
		case 401: return "Unauthorized";
		case 403: return "Forbidden";
		case 404: return "Not Found";
		case 405: return "Method Not Allowed";
		case 408: return "Request Timeout";
		case 413: return "Content Too Large";
		case 415: return "Unsupported Media Type";
		case 429: return "Too Many Requests";
		case 431: return "Request Header Fields Too Large";
		case 500: return "Internal Server Error";
		case 501: return "Not Implemented";
		case 503: return "Service Unavailable";
		case 505: return "HTTP Version Not Supported";
		default: return "Unknown";
		}
	}

	std::string WriteResponse(int Status, const std::vector<std::pair<std::string, std::string>>& Headers, const std::string& Body, bool bClose)
	{
		std::string Out;
		Out.reserve(256 + Body.size());
		Out += "HTTP/1.1 ";
		Out += std::to_string(Status);
		Out += ' ';
		Out += ReasonPhrase(Status);
		Out += "\r\n";
		for (const auto& [Name, Value] : Headers)
		{
			// The framing headers are this writer's alone.
			if (EqualsNoCase(Name, "Content-Length") || EqualsNoCase(Name, "Transfer-Encoding") || (bClose && EqualsNoCase(Name, "Connection")))
			{
				continue;
			}
			Out += Name;
			Out += ": ";
			Out += Value;
			Out += "\r\n";
		}
		const bool bNoBodyAllowed = (Status >= 100 && Status < 200) || Status == 204 || Status == 304;
		if (!bNoBodyAllowed)
		{
			Out += "Content-Length: ";
			Out += std::to_string(Body.size());
			Out += "\r\n";
		}
		if (bClose)
		{
			Out += "Connection: close\r\n";
		}
		Out += "\r\n";
		if (!bNoBodyAllowed)
		{
			Out += Body;
		}
		return Out;
	}
}
