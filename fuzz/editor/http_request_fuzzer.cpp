// The bytes a client sends on a connection, as the stand-in HTTP listener reads them: the request head,
// then a chunked body when the head asks for one. Besides not crashing, a reader of a byte stream must
// not depend on how the stream was cut into reads: a head or body that parses whole parses the same from
// exactly its own bytes, and is merely incomplete one byte short of them.
#include "FuzzCheck.h"
#include "HttpWire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace StandIn::HttpWire;

namespace
{
	bool SameHead(const FRequestHead& A, const FRequestHead& B)
	{
		return A.Method == B.Method && A.Target == B.Target && A.Version == B.Version && A.Headers == B.Headers && A.bChunked == B.bChunked
			&& A.ContentLength == B.ContentLength && A.bKeepAlive == B.bKeepAlive && A.bExpectContinue == B.bExpectContinue;
	}

	bool IsRefusalStatus(int Status)
	{
		return Status == 400 || Status == 413 || Status == 431 || Status == 501 || Status == 505;
	}

	void CheckChunkedBody(std::string_view Rest)
	{
		std::string Body;
		size_t Consumed = 0;
		const FParseResult Result = DecodeChunkedBody(Rest, Body, Consumed);
		if (Result.State == EParse::Bad)
		{
			FUZZ_CHECK(IsRefusalStatus(Result.Status) && !Result.Reason.empty(), "a refused chunked body names a refusal status and a reason");
			return;
		}
		if (Result.State == EParse::Incomplete)
		{
			return;
		}
		FUZZ_CHECK(Consumed > 0 && Consumed <= Rest.size(), "a decoded chunked body consumed bytes it was given");
		FUZZ_CHECK(Body.size() <= MaxBodyBytes, "a decoded chunked body stays within the body limit");

		std::string Again;
		size_t AgainConsumed = 0;
		FUZZ_CHECK(DecodeChunkedBody(Rest.substr(0, Consumed), Again, AgainConsumed).State == EParse::Done && Again == Body
				&& AgainConsumed == Consumed,
			"a chunked body decodes the same from exactly the bytes it consumed");
		std::string Short;
		size_t ShortConsumed = 0;
		FUZZ_CHECK(DecodeChunkedBody(Rest.substr(0, Consumed - 1), Short, ShortConsumed).State == EParse::Incomplete,
			"a chunked body one byte short of its end is incomplete, not refused or finished");
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
	const std::string_view Buffer(reinterpret_cast<const char*>(Data), Size);

	FRequestHead Head;
	const FParseResult Result = ParseRequestHead(Buffer, Head);
	if (Result.State == EParse::Incomplete)
	{
		FUZZ_CHECK(Buffer.size() <= MaxHeadBytes, "a head still incomplete past the head limit is refused");
		return 0;
	}
	if (Result.State == EParse::Bad)
	{
		FUZZ_CHECK(IsRefusalStatus(Result.Status) && !Result.Reason.empty(), "a refused head names a refusal status and a reason");
		return 0;
	}

	FUZZ_CHECK(Result.HeadBytes >= 4 && Result.HeadBytes <= Buffer.size() && Result.HeadBytes <= MaxHeadBytes, "the head lies within the buffer and the limit");
	FUZZ_CHECK(Buffer.substr(Result.HeadBytes - 4, 4) == "\r\n\r\n", "the head ends with its empty line");
	FUZZ_CHECK(!Head.Method.empty() && !Head.Target.empty() && Head.Target[0] == '/', "a request line has a method and an origin-form target");
	FUZZ_CHECK(Head.Version == 10 || Head.Version == 11, "only HTTP/1.0 and HTTP/1.1 are accepted");
	FUZZ_CHECK(Head.ContentLength <= MaxBodyBytes, "an accepted Content-Length stays within the body limit");
	FUZZ_CHECK(!(Head.bChunked && Head.Find("Content-Length")), "chunked framing and a Content-Length are never accepted together");
	for (const auto& [Name, Value] : Head.Headers)
	{
		FUZZ_CHECK(!Name.empty() && Value.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos,
			"header names are non-empty and values hold no line breaks or NUL");
	}

	FRequestHead Exact;
	FUZZ_CHECK(ParseRequestHead(Buffer.substr(0, Result.HeadBytes), Exact).State == EParse::Done && SameHead(Exact, Head),
		"a head parses the same from exactly its own bytes");
	FRequestHead Short;
	FUZZ_CHECK(ParseRequestHead(Buffer.substr(0, Result.HeadBytes - 1), Short).State == EParse::Incomplete,
		"a head one byte short of its end is incomplete, not refused or finished");

	std::string Path;
	std::vector<std::pair<std::string, std::string>> Query;
	SplitTarget(Head.Target, Path, Query);
	FUZZ_CHECK(Path.size() <= Head.Target.size(), "decoding the path never makes it longer");

	if (Head.bChunked)
	{
		CheckChunkedBody(Buffer.substr(Result.HeadBytes));
	}
	return 0;
}
