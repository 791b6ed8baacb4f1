// The HTTP/1.1 client against real loopback servers: well-formed and malformed answers, stalls,
// refusals, and the exact bytes it sends.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "src/http_client.h"
#include "test_support.h"

namespace {

using namespace dravik_proxy;
using namespace test_support;

struct exchange_row {
    std::string name;
    std::string answer;   // bytes the server sends
    bool keep_open;       // the server holds the connection open after sending
    int expected_outcome;
    int expected_status;
    std::string expected_body;
    std::string parse_failure;  // reason in the "[dravik-proxy] HTTP parse failed" line, if any
};

TEST(HttpClient, AnswersFromARawServer) {
    const std::vector<exchange_row> rows = {
        {"length cuts a longer body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello world", false, http_ok, 200,
         "hello", ""},
        {"status without reason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", false, http_ok, 200, "ok", ""},
        {"error status still parses", "HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\nbad", false, http_ok, 500, "bad", ""},
        {"no length, read to close", "HTTP/1.1 200 OK\r\n\r\nuntil close", false, http_ok, 200, "until close", ""},
        {"length with tab and spaces", "HTTP/1.1 200 OK\r\nContent-Length: \t  3\r\n\r\nabcdef", false, http_ok, 200,
         "abc", ""},
        {"length +5 and trailing text", "HTTP/1.1 200 OK\r\ncontent-LENGTH: +5xyz\r\n\r\n12345678", false, http_ok, 200,
         "12345", ""},
        {"first of two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcd", false,
         http_ok, 200, "ab", ""},
        {"X-Content-Length is another header", "HTTP/1.1 200 OK\r\nX-Content-Length: 3\r\n\r\nabcdef", false,
         http_ok, 200, "abcdef", ""},
        {"negative length ignored", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc", false, http_ok, 200, "abc", ""},
        {"first word need not be a version", "FOO 200 OK\r\nContent-Length: 0\r\n\r\n", false, http_ok, 200, "", ""},
        {"short body is an error", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nhello", false, http_bad_reply, 0, "",
         "body shorter than Content-Length (5 of 20 bytes)"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         http_bad_reply, 0, "", "chunked transfer encoding is not supported"},
        {"chunked without space", "HTTP/1.1 200 OK\r\ntransfer-encoding:chunked\r\n\r\n0\r\n\r\n", false,
         http_bad_reply, 0, "", "chunked transfer encoding is not supported"},
        {"chunked after gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", false,
         http_bad_reply, 0, "", "chunked transfer encoding is not supported"},
        // A chunked answer on a connection the peer keeps open is refused at its head, not at the deadline.
        {"chunked, held open", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true,
         http_bad_reply, 0, "", "chunked transfer encoding is not supported"},
        {"two spaces before the code", "HTTP/1.1  200 OK\r\nContent-Length: 0\r\n\r\n", false, http_bad_reply, 0, "",
         "bad status code"},
        {"status line without space", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false, http_bad_reply, 0, "",
         "malformed status line"},
        {"no header terminator", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false, http_bad_reply, 0, "",
         "no header terminator"},
        {"closed before anything", "", false, http_bad_reply, 0, "", "no header terminator"},
        {"no length, held open", "HTTP/1.1 200 OK\r\n\r\npartial", true, http_timed_out, 0, "", ""},
        {"part of a body, held open", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, http_timed_out, 0, "",
         ""},
        {"nothing, held open", "", true, http_timed_out, 0, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        captured_output output;
        raw_http_server server([&](platform::socket_t sock, const std::string&) {
            send_bytes(sock, row.answer);
            return !row.keep_open;
        });
        ASSERT_TRUE(server.ok());
        int outcome = -1;
        const auto response = http_post("127.0.0.1", server.port(), "/mcp", "{}", 300, "", &outcome);
        EXPECT_EQ(outcome, row.expected_outcome);
        EXPECT_EQ(response.has_value(), row.expected_outcome == http_ok);
        if (response) {
            EXPECT_EQ(response->status, row.expected_status);
            EXPECT_EQ(response->body, row.expected_body);
        }
        const auto logs = output.logs();
        if (row.parse_failure.empty()) {
            EXPECT_TRUE(logs.empty());
        } else {
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_EQ(logs[0], "[dravik-proxy] HTTP parse failed (" + row.parse_failure + "): " +
                                   row.answer.substr(0, 200));
        }
    }
}

TEST(HttpClient, RefusedAndZeroLimitExchanges) {
    captured_output output;
    int outcome = -1;
    EXPECT_FALSE(http_get("127.0.0.1", closed_port(), "/health", 1000, "", &outcome));
    EXPECT_EQ(outcome, http_connect_failed);

    raw_http_server server(raw_http_server::reply_with("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_FALSE(http_get("127.0.0.1", server.port(), "/health", 0, "", &outcome));
    EXPECT_EQ(outcome, http_timed_out);
    EXPECT_EQ(server.connections(), 0);  // nothing is attempted without time left

    EXPECT_FALSE(http_get("bad host", server.port(), "/health", 1000, "", &outcome));
    EXPECT_EQ(outcome, http_connect_failed);
    EXPECT_FALSE(http_get("127.0.0.1\r\nX: y", server.port(), "/health", 1000, "", &outcome));
    EXPECT_EQ(outcome, http_connect_failed);
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, SendsTheExactRequest) {
    raw_http_server server(raw_http_server::reply_with("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(server.ok());
    int outcome = -1;
    ASSERT_TRUE(http_post("127.0.0.1", server.port(), "/a/mcp?x=1", "{\"k\":1}", 2000,
                          "X-Tessaron-Session: s1\r\nMcp-Method: tools/call\r\n", &outcome));
    ASSERT_TRUE(http_get("localhost", server.port(), "/health", 2000, "", &outcome));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(requests[0], "POST /a/mcp?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                               "\r\nUser-Agent: TessaronProxy/1.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: 7\r\nConnection: close\r\nX-Tessaron-Session: s1\r\n"
                               "Mcp-Method: tools/call\r\n\r\n{\"k\":1}");
    EXPECT_EQ(requests[1], "GET /health HTTP/1.1\r\nHost: localhost:" + port +
                               "\r\nUser-Agent: TessaronProxy/1.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(HttpClient, BracketsAnIpv6HostInTheHostHeader) {
    EXPECT_NE(build_http_request("GET", "::1", 9417, "/health", "", "").find("\r\nHost: [::1]:9417\r\n"),
              std::string::npos);
    raw_http_server server(raw_http_server::reply_with("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv6"), true);
    if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    int outcome = -1;
    const auto response = http_get("::1", server.port(), "/health", 2000, "", &outcome);
    ASSERT_TRUE(response) << outcome;
    EXPECT_EQ(response->body, "v6");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("Host: [::1]:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
}

TEST(HttpClient, TalksToARealHttpServer) {
    fake_editor editor;
    editor.on_mcp = [](const json& request) {
        return fake_editor::answer{200, json{{"echo", request}}.dump()};
    };
    int outcome = -1;
    const auto response = http_post("127.0.0.1", editor.port(), "/mcp", R"({"id":5})", 2000,
                                    "X-Tessaron-Session: abc\r\n", &outcome);
    ASSERT_TRUE(response);
    EXPECT_EQ(outcome, http_ok);
    EXPECT_EQ(json::parse(response->body)["echo"]["id"], 5);
    const auto requests = editor.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.find("X-Tessaron-Session")->second, "abc");
    EXPECT_EQ(requests[0].headers.find("User-Agent")->second, "TessaronProxy/1.1");
}

TEST(HttpClient, CompletenessAndParsingAsPureFunctions) {
    struct row {
        std::string buffer;
        bool closed;
        bool complete;
    };
    const std::vector<row> rows = {
        {"", true, false},
        {"HTTP/1.1 200 OK\r\n", true, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab", false, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, true},
        {"HTTP/1.1 200 OK\r\n\r\nabc", false, false},
        {"HTTP/1.1 200 OK\r\n\r\nabc", true, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nabc", false, false},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 1\r\n\r\nabc", false, false},
    };
    for (const auto& r : rows) EXPECT_EQ(http_response_complete(r.buffer, r.closed), r.complete) << r.buffer;
}

}  // namespace

namespace {

const std::string ok_answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(HttpClient, KeptConnectionCarriesTheNextExchangeOnlyWhenTheAnswerAllowsIt) {
    struct row {
        std::string name;
        std::string answer;
        bool server_closes;  // the server closes each connection after its first answer
        int expected_connections;
    };
    const std::vector<row> rows = {
        {"answers framed by their length", ok_answer, false, 1},
        {"answers that announce the close", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
         true, 3},
        {"answers read to the close", "HTTP/1.1 200 OK\r\n\r\nok", true, 3},
        {"server closes without a word", ok_answer, true, 3},
        {"HTTP/1.0 answers", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 3},
        {"stray bytes after the body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", false, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        connection_server server([&](connection_server& self, platform::socket_t sock, int, const std::atomic<bool>& running) {
            for (;;) {
                const std::string request = connection_server::next_request(sock, running);
                if (request.empty()) return;
                self.record(request);
                send_bytes(sock, r.answer);
                if (r.server_closes) return;
            }
        });
        ASSERT_TRUE(server.ok());
        http_connection_slot keep;
        for (int i = 0; i < 3; ++i) {
            int outcome = -1;
            const auto response =
                http_post("127.0.0.1", server.port(), "/mcp", "{\"n\":" + std::to_string(i) + "}", 2000, "", &outcome, &keep);
            ASSERT_TRUE(response) << i << ": outcome " << outcome;
            EXPECT_EQ(response->body, "ok");
            // A server that closes is given the moment to do so: the next exchange must see it.
            if (r.server_closes) ASSERT_TRUE(wait_until([&] { return server.closed() == i + 1; }));
        }
        EXPECT_EQ(server.connections(), r.expected_connections);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);  // every call sent once
        for (const auto& request : requests) EXPECT_EQ(request.find("Connection: close"), std::string::npos);
    }
}

// Ends a connection with a reset (RST) instead of an orderly close.
void reset_connection(platform::socket_t sock) {
    const linger abort_on_close{1, 0};
    ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
}

TEST(HttpClient, RequestOnAKeptConnectionThatEndsUnansweredGoesOnceMoreOnANewOne) {
    // The first connection answers its first request; its second request meets the row's ending. An
    // editor closes an idle connection only between requests, so one that ends before any byte of
    // an answer never began the request: it is sent again on a new connection, for a POST too.
    // Once a byte of an answer came, or on a connection made for this request, nothing is sent again;
    // nor when the caller says that the peer is no longer the one the request went to (it ended, and
    // its end is what closed the connection).
    enum class ending { close, reset, part_of_an_answer, silence };
    struct row {
        std::string name;
        std::string method;
        ending end;
        bool first_connection_fresh;  // the exchange that meets the ending opens its own connection
        bool same_peer;               // what the caller's check before sending again says
        bool succeeds;
        int expected_outcome;
        std::size_t answered;  // requests the server answered in full
        int connections;
    };
    const std::vector<row> rows = {
        {"POST, kept connection closed", "POST", ending::close, false, true, true, http_ok, 2, 2},
        {"POST, kept connection reset", "POST", ending::reset, false, true, true, http_ok, 2, 2},
        {"GET, kept connection closed", "GET", ending::close, false, true, true, http_ok, 2, 2},
        {"POST, part of an answer, then closed", "POST", ending::part_of_an_answer, false, true, false, http_bad_reply, 1, 1},
        {"POST, kept connection silent", "POST", ending::silence, false, true, false, http_timed_out, 1, 1},
        {"POST, new connection closed", "POST", ending::close, true, true, false, http_bad_reply, 0, 1},
        {"POST, new connection reset", "POST", ending::reset, true, true, false, http_bad_reply, 0, 1},
        {"POST, kept connection closed, the peer ended", "POST", ending::close, false, false, false, http_bad_reply, 1, 1},
        {"POST, kept connection reset, the peer ended", "POST", ending::reset, false, false, false, http_bad_reply, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::atomic<int> answered{0};
        connection_server server([&](connection_server& self, platform::socket_t sock, int number, const std::atomic<bool>& running) {
            for (int served = r.first_connection_fresh ? 1 : 0;; ++served) {
                const std::string request = connection_server::next_request(sock, running);
                if (request.empty()) return;
                self.record(request);
                if (number == 0 && served == 1) {
                    switch (r.end) {
                    case ending::reset: reset_connection(sock); return;
                    case ending::close: return;
                    case ending::part_of_an_answer: send_bytes(sock, "HTTP/1.1 200 OK\r\nContent-Le"); return;
                    case ending::silence:
                        while (running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        return;
                    }
                }
                // Counted before it is sent: the client may check as soon as it has read it.
                answered.fetch_add(1);
                send_bytes(sock, ok_answer);
            }
        });
        ASSERT_TRUE(server.ok());
        http_connection_slot keep;
        int outcome = -1;
        if (!r.first_connection_fresh) {
            ASSERT_TRUE(http_request(r.method, "127.0.0.1", server.port(), "/x", "{}", 2000, "", &outcome, &keep));
        }
        bool delivered = false;
        http_exchange_checks checks;
        checks.may_send_again = [&] { return r.same_peer; };
        checks.delivered = &delivered;
        const auto second = http_request(r.method, "127.0.0.1", server.port(), "/x", "{}", 1000, "", &outcome, &keep, checks);
        EXPECT_EQ(second.has_value(), r.succeeds) << outcome;
        EXPECT_EQ(outcome, r.expected_outcome);
        EXPECT_TRUE(delivered);
        EXPECT_EQ(answered.load(), static_cast<int>(r.answered));
        EXPECT_EQ(server.connections(), r.connections);
    }
}

TEST(HttpClient, StrayAnswerOnAKeptConnectionIsPassedOver) {
    // The second request is answered by an extra copy of the first answer, then by its own.
    const auto answer = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct row {
        std::string name;
        std::string second;  // what the server sends for the second request
        bool closes;         // and then closes the connection
        bool checked;        // the caller checks answers
        std::string expected_body;
        std::string unusable;
    };
    const std::vector<row> rows = {
        {"stray answer with a length", answer("first") + answer("second"), false, true, "second", ""},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + answer("second"), false, true, "second", ""},
        {"no stray answer", answer("second"), false, true, "second", ""},
        // Unchecked, the stray answer is taken for the reply: what happened before the check existed.
        {"stray answer, unchecked", answer("first") + answer("second"), false, false, "first", ""},
        {"stray answer that ends at the close", "HTTP/1.1 200 OK\r\n\r\nfirst", true, true, "",
         "its answer is the reply to another request"},
        {"stray answer, then the close", answer("first"), true, true, "", "its answer is the reply to another request"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        connection_server server([&](connection_server&, platform::socket_t sock, int, const std::atomic<bool>& running) {
            if (connection_server::next_request(sock, running).empty()) return;
            send_bytes(sock, answer("first"));
            if (connection_server::next_request(sock, running).empty()) return;
            send_bytes(sock, r.second);
            while (!r.closes && !connection_server::next_request(sock, running).empty()) {
            }
        });
        ASSERT_TRUE(server.ok());
        http_connection_slot keep;
        int outcome = -1;
        ASSERT_TRUE(http_post("127.0.0.1", server.port(), "/mcp", "{}", 2000, "", &outcome, &keep));
        std::string unusable;
        const answer_check belongs = [](int, std::string_view body) { return body != "first"; };
        const auto response = http_post("127.0.0.1", server.port(), "/mcp", "{}", 2000, "", &outcome, &keep,
                                        {&unusable, r.checked ? belongs : answer_check()});
        EXPECT_EQ(response ? response->body : "", r.expected_body) << outcome;
        EXPECT_EQ(unusable, r.unusable);
    }
}

TEST(HttpClient, AnswerThatIsNotTheReplyOnANewConnectionIsNotWaitedPast) {
    // A new connection carried no earlier request, so an answer on it that is not the reply is the
    // peer's only answer (an editor that wrote another id): nothing better follows, and waiting for
    // it would hold the call, and every message behind it, until the limit.
    const auto answer = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct row {
        std::string name;
        std::string body;  // the server's one answer; it keeps the connection open after it
        std::string expected_body;
        std::string unusable;
    };
    const std::vector<row> rows = {
        {"the reply", "mine", "mine", ""},
        {"another request's answer", "other", "", "its answer is the reply to another request"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        connection_server server([&](connection_server&, platform::socket_t sock, int, const std::atomic<bool>& running) {
            if (connection_server::next_request(sock, running).empty()) return;
            send_bytes(sock, answer(r.body));
            while (!connection_server::next_request(sock, running).empty()) {
            }
        });
        ASSERT_TRUE(server.ok());
        http_connection_slot keep;
        int outcome = -1;
        std::string unusable;
        const answer_check belongs = [](int, std::string_view body) { return body == "mine"; };
        // The limit only bounds a hang.
        const auto response =
            http_post("127.0.0.1", server.port(), "/mcp", "{}", 120000, "", &outcome, &keep, {&unusable, belongs});
        EXPECT_EQ(response ? response->body : "", r.expected_body) << outcome;
        EXPECT_EQ(outcome, r.unusable.empty() ? http_ok : http_bad_reply);
        EXPECT_EQ(unusable, r.unusable);
    }
}

TEST(HttpClient, AnswersWithoutABodyEndAtTheirHead) {
    // 1xx, 204 and 304 answers carry no body whatever their headers say; an interim answer comes
    // before the answer to the request. None of them may hold the call until the deadline.
    struct row {
        std::string name;
        std::string answer;
        int status;
        std::string body;
    };
    const std::vector<row> rows = {
        {"204 without a length", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", 204, ""},
        {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", 304, ""},
        {"100 Continue, then the answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         200, "ok"},
        {"103 Early Hints, then a 204", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         204, ""},
        {"200 with a length, for comparison", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The server keeps the connection open: only the answer's own framing can end the read.
        raw_http_server server([&](platform::socket_t sock, const std::string&) {
            send_bytes(sock, r.answer);
            return false;
        });
        ASSERT_TRUE(server.ok());
        int outcome = -1;
        const auto response = http_post("127.0.0.1", server.port(), "/mcp", "{}", 30000, "", &outcome);
        ASSERT_TRUE(response) << outcome;
        EXPECT_EQ(response->status, r.status);
        EXPECT_EQ(response->body, r.body);
        EXPECT_TRUE(http_response_complete(r.answer, false));
        const auto parsed = parse_http_response(r.answer);
        ASSERT_TRUE(parsed.response) << parsed.reason;
        EXPECT_EQ(parsed.response->status, r.status);
        EXPECT_EQ(parsed.response->body, r.body);
    }
    // An answer that is all interim answers is refused at the bound, not waited for.
    std::string interim;
    for (int i = 0; i < 20; ++i) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(parse_http_response(interim + "HTTP/1.1 200 OK\r\n\r\n").reason, "more than 16 interim answers");
}

TEST(HttpClient, AnswersThatNeverEndAreRefusedAtTheBound) {
    set_max_reply_bytes_for_tests(1 << 20);
    struct row {
        std::string name;
        std::string head;
        char filler;  // sent after the head until the client goes away
        std::string reason;
    };
    const std::string head_bound = std::to_string(max_reply_head_bytes);
    const std::vector<row> rows = {
        {"body without a length", "HTTP/1.1 200 OK\r\n\r\n", 'x', "answer longer than the bound of 1048576 bytes"},
        {"head without an end", "HTTP/1.1 200 OK\r\nX-Pad: ", 'x', "head longer than " + head_bound + " bytes"},
        {"length over the bound", "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n", 'x',
         "Content-Length of 2000000 bytes is over the bound of 1048576 bytes"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        captured_output output;
        connection_server server([&](connection_server&, platform::socket_t sock, int, const std::atomic<bool>& running) {
            if (connection_server::next_request(sock, running).empty()) return;
            send_bytes(sock, r.head);
            const std::string chunk(64 * 1024, r.filler);
            while (running.load()) {
                const auto result = platform::send_some(sock, chunk.data(), chunk.size());
                if (result.count < 0 && result.would_block) {
                    platform::wait_socket(sock, true, 20);
                } else if (result.count <= 0) {
                    return;  // the client has gone
                }
            }
        });
        ASSERT_TRUE(server.ok());
        int outcome = -1;
        // Far more time than reading to the bound takes: the bound, not the deadline, ends it.
        EXPECT_FALSE(http_get("127.0.0.1", server.port(), "/mcp", 60000, "", &outcome));
        EXPECT_EQ(outcome, http_bad_reply);
        EXPECT_EQ(output.count_logs("HTTP answer refused (" + r.reason + "): "), 1);
    }
    set_max_reply_bytes_for_tests(0);
}

TEST(HttpClient, AnswerOfAPeerThatStopsReadingSaysWhatHappened) {
    // As the stand-in editor does past its body bound: answer 413 after the head and close, leaving
    // the rest of the body unread.
    connection_server server([](connection_server&, platform::socket_t sock, int, const std::atomic<bool>& running) {
        std::string head;
        char buffer[4096];
        while (running.load() && head.find("\r\n\r\n") == std::string::npos) {
            if (platform::wait_socket(sock, false, 20) != platform::wait_status::ready) continue;
            const auto result = platform::recv_some(sock, buffer, sizeof(buffer));
            if (result.count <= 0) return;
            head.append(buffer, static_cast<std::size_t>(result.count));
        }
        send_bytes(sock, "HTTP/1.1 413 Content Too Large\r\nContent-Length: 8\r\nConnection: close\r\n\r\ntoo big!");
    });
    ASSERT_TRUE(server.ok());
    http_connection_slot keep;
    int outcome = -1;
    const auto response =
        http_post("127.0.0.1", server.port(), "/mcp", std::string(32u << 20, 'x'), 20000, "", &outcome, &keep);
    ASSERT_TRUE(response) << outcome;
    EXPECT_EQ(response->status, 413);
    EXPECT_EQ(response->body, "too big!");
}

}  // namespace
