// The stand-in listener's HTTP/1.1 parsing and response writing, as pure functions over bytes.
#include <gtest/gtest.h>

#include "HttpWire.h"

using namespace StandIn::HttpWire;

namespace
{
	struct FHeadCase
	{
		const char* Name;
		std::string Bytes;
		EParse Expected;
		int Status;
		// For Done: what the head must say.
		const char* Method;
		const char* Target;
		size_t ContentLength;
		bool bChunked;
		bool bKeepAlive;
		bool bExpectContinue;
	};
}

TEST(StandInHttpWire, ParsesRequestHeads)
{
	const std::vector<FHeadCase> Cases = {
		{"plain GET", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", EParse::Done, 0, "GET", "/health", 0, false, true, false},
		{"POST with length", "POST /mcp HTTP/1.1\r\nContent-Length: 12\r\n\r\n", EParse::Done, 0, "POST", "/mcp", 12, false, true, false},
		{"chunked POST", "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", EParse::Done, 0, "POST", "/mcp", 0, true, true, false},
		{"leading empty lines are skipped", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", EParse::Done, 0, "GET", "/", 0, false, true, false},
		{"close asked for", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", EParse::Done, 0, "GET", "/", 0, false, false, false},
		{"HTTP/1.0 closes by default", "GET / HTTP/1.0\r\n\r\n", EParse::Done, 0, "GET", "/", 0, false, false, false},
		{"HTTP/1.0 keep-alive in a list", "GET / HTTP/1.0\r\nConnection: Foo, Keep-Alive\r\n\r\n", EParse::Done, 0, "GET", "/", 0, false, true, false},
		{"expect continue", "POST /mcp HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 3\r\n\r\n", EParse::Done, 0, "POST", "/mcp", 3, false, true, true},
		{"repeated equal lengths", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n", EParse::Done, 0, "POST", "/", 4, false, true, false},
		{"head not finished", "GET / HTTP/1.1\r\nHost: x\r\n", EParse::Incomplete, 0, "", "", 0, false, false, false},
		{"different lengths", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"length and chunked together", "POST / HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"length not a number", "POST / HTTP/1.1\r\nContent-Length: 4x\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"body over the limit", "POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", EParse::Bad, 413, "", "", 0, false, false, false},
		{"unknown transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", EParse::Bad, 501, "", "", 0, false, false, false},
		{"HTTP/2 request line", "GET / HTTP/2.0\r\n\r\n", EParse::Bad, 505, "", "", 0, false, false, false},
		{"not HTTP at all", "GET / FTP/1.1\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"target without slash", "GET health HTTP/1.1\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"extra space in request line", "GET / extra HTTP/1.1\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"obsolete line folding", "GET / HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"blank inside a header name", "GET / HTTP/1.1\r\nBad Name: 1\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"header line without colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", EParse::Bad, 400, "", "", 0, false, false, false},
		{"head larger than the limit", "GET / HTTP/1.1\r\nX-Big: " + std::string(MaxHeadBytes, 'a') + "\r\n\r\n", EParse::Bad, 431, "", "", 0, false, false, false},
		{"unfinished head larger than the limit", "GET / HTTP/1.1\r\nX-Big: " + std::string(MaxHeadBytes + 10, 'a'), EParse::Bad, 431, "", "", 0, false, false, false},
	};
	for (const FHeadCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FRequestHead Head;
		const FParseResult Result = ParseRequestHead(Case.Bytes, Head);
		ASSERT_EQ(Result.State, Case.Expected);
		if (Case.Expected == EParse::Bad)
		{
			EXPECT_EQ(Result.Status, Case.Status);
			EXPECT_FALSE(Result.Reason.empty());
		}
		if (Case.Expected != EParse::Done)
		{
			continue;
		}
		EXPECT_EQ(Head.Method, Case.Method);
		EXPECT_EQ(Head.Target, Case.Target);
		EXPECT_EQ(Head.ContentLength, Case.ContentLength);
		EXPECT_EQ(Head.bChunked, Case.bChunked);
		EXPECT_EQ(Head.bKeepAlive, Case.bKeepAlive);
		EXPECT_EQ(Head.bExpectContinue, Case.bExpectContinue);
		EXPECT_EQ(Result.HeadBytes, Case.Bytes.size());
	}
}

TEST(StandInHttpWire, KeepsHeaderLinesInOrderWithTrimmedValues)
{
	FRequestHead Head;
	const std::string Bytes = "GET / HTTP/1.1\r\nOrigin:  http://a \r\norigin:\thttp://b\r\nEmpty:\r\n\r\n";
	ASSERT_EQ(ParseRequestHead(Bytes, Head).State, EParse::Done);
	ASSERT_EQ(Head.Headers.size(), 3u);
	EXPECT_EQ(Head.Headers[0], std::make_pair(std::string("Origin"), std::string("http://a")));
	EXPECT_EQ(Head.Headers[1], std::make_pair(std::string("origin"), std::string("http://b")));
	EXPECT_EQ(Head.Headers[2].second, "");
	ASSERT_NE(Head.Find("ORIGIN"), nullptr);
	EXPECT_EQ(*Head.Find("ORIGIN"), "http://a");
	EXPECT_EQ(Head.Find("Host"), nullptr);
}

TEST(StandInHttpWire, DecodesChunkedBodies)
{
	struct FCase
	{
		const char* Name;
		std::string Bytes;
		EParse Expected;
		std::string Body;
		size_t Consumed;
	};
	const std::vector<FCase> Cases = {
		{"two chunks", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\nNEXT", EParse::Done, "Wikipedia", 24},
		{"extension and trailer", "3;ext=1\r\nabc\r\n0\r\nTrailer: x\r\n\r\n", EParse::Done, "abc", 31},
		{"upper-case hex size", "A\r\n0123456789\r\n0\r\n\r\n", EParse::Done, "0123456789", 20},
		{"waiting for data", "4\r\nWi", EParse::Incomplete, "", 0},
		{"waiting for the last chunk", "4\r\nWiki\r\n", EParse::Incomplete, "", 0},
		{"waiting for the end of trailers", "0\r\nTrailer: x\r\n", EParse::Incomplete, "", 0},
		{"size not hex", "zz\r\nab\r\n0\r\n\r\n", EParse::Bad, "", 0},
		{"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", EParse::Bad, "", 0},
		{"size line never ends", std::string(2000, '1'), EParse::Bad, "", 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::string Body;
		size_t Consumed = 0;
		const FParseResult Result = DecodeChunkedBody(Case.Bytes, Body, Consumed);
		ASSERT_EQ(Result.State, Case.Expected);
		if (Case.Expected == EParse::Done)
		{
			EXPECT_EQ(Body, Case.Body);
			EXPECT_EQ(Consumed, Case.Consumed);
		}
	}
}

TEST(StandInHttpWire, SplitsTargetsAndDecodesQueries)
{
	std::string Path;
	std::vector<std::pair<std::string, std::string>> Query;
	SplitTarget("/web/a%20b?x=1&name=J%C3%BCrgen+K&flag&=v", Path, Query);
	EXPECT_EQ(Path, "/web/a b");
	ASSERT_EQ(Query.size(), 4u);
	EXPECT_EQ(Query[0], std::make_pair(std::string("x"), std::string("1")));
	EXPECT_EQ(Query[1], std::make_pair(std::string("name"), std::string("J\xC3\xBCrgen K")));
	EXPECT_EQ(Query[2], std::make_pair(std::string("flag"), std::string()));
	EXPECT_EQ(Query[3], std::make_pair(std::string(), std::string("v")));

	SplitTarget("/plain+path%zz", Path, Query);
	EXPECT_EQ(Path, "/plain+path%zz");
	EXPECT_TRUE(Query.empty());
}

TEST(StandInHttpWire, WritesFramedResponses)
{
	const std::string Ok = WriteResponse(200, {{"content-type", "application/json"}, {"Content-Length", "999"}}, "{}", false);
	EXPECT_EQ(Ok, "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nContent-Length: 2\r\n\r\n{}");

	const std::string Accepted = WriteResponse(202, {}, "", false);
	EXPECT_EQ(Accepted, "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n");

	const std::string Closing = WriteResponse(400, {{"Connection", "keep-alive"}}, "bad", true);
	EXPECT_EQ(Closing, "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbad");

	// HTTP forbids a length (and a body) on 204.
	const std::string NoContent = WriteResponse(204, {}, "ignored", false);
	EXPECT_EQ(NoContent, "HTTP/1.1 204 No Content\r\n\r\n");
}
