// HTTP/1.1 request parsing and response writing for the stand-in listener (plain std types, no sockets).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace StandIn::HttpWire
{
	inline constexpr size_t MaxHeadBytes = 64 * 1024;
	inline constexpr size_t MaxBodyBytes = 64 * 1024 * 1024;

	enum class EParse
	{
		// More bytes are needed.
		Incomplete,
		Done,
		// The bytes are not a request this listener accepts; Status says what to answer.
		Bad,
	};

	struct FRequestHead
	{
		std::string Method;
		// The request target as sent (path and query).
		std::string Target;
		// 10 for HTTP/1.0, 11 for HTTP/1.1.
		int Version = 11;
		// In arrival order, names as sent, values without surrounding blanks.
		std::vector<std::pair<std::string, std::string>> Headers;

		// Body framing, worked out from the headers.
		bool bChunked = false;
		size_t ContentLength = 0;
		bool bKeepAlive = true;
		bool bExpectContinue = false;

		// First value of a header, names compared without regard to case; null when absent.
		const std::string* Find(std::string_view Name) const;
	};

	struct FParseResult
	{
		EParse State = EParse::Incomplete;
		// Bytes of the head, the empty line included (when Done).
		size_t HeadBytes = 0;
		// The status to answer with when Bad (400, 413, 431, 501, 505).
		int Status = 0;
		std::string Reason;
	};

	// Parses the request line and headers at the start of Buffer.
	FParseResult ParseRequestHead(std::string_view Buffer, FRequestHead& OutHead);

	// Decodes a chunked body at the start of Buffer. Done with the body and the bytes consumed (trailers
	// included); Incomplete when more is needed; Bad on a malformed chunk or a body over MaxBodyBytes.
	FParseResult DecodeChunkedBody(std::string_view Buffer, std::string& OutBody, size_t& OutConsumed);

	// Splits "path?query" into the path and its decoded query parameters ("a=1&b=x%20y").
	void SplitTarget(const std::string& Target, std::string& OutPath, std::vector<std::pair<std::string, std::string>>& OutQuery);

	// %XX decoding ("+" stays as it is in paths; in query values it becomes a blank).
	std::string PercentDecode(std::string_view Text, bool bPlusIsSpace);

	std::string_view ReasonPhrase(int Status);

	// The whole response: status line, headers, Content-Length (left out only for 1xx, 204 and 304,
	// where HTTP forbids it), the Connection header when closing, and the body.
	std::string WriteResponse(int Status, const std::vector<std::pair<std::string, std::string>>& Headers, const std::string& Body, bool bClose);
}
