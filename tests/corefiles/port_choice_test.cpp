/*
 * Checks how the server's port is chosen from a base port and a range, in two ways. One test
 * occupies real loopback ports with listening sockets and lets the server's own probe find them;
 * the other replaces the probe with one that reports every port as taken, to pin down the limits
 * of the walk. In both, the probe callback records the ports it is asked about, so the order and
 * extent of the walk are checked along with the result. The log is captured around each call,
 * because the fallback to the base port is announced only there.
 */
#include "CoreFilesTestUtils.h"

#include "StandIn/LogCapture.h"
#include "TessaronHttpServer.h"
#include "TessaronPortChoice.h"

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace CoreFilesTest;

namespace
{
	// A listening TCP socket on 127.0.0.1 (Port 0: any free port).
	class FListener
	{
	public:
		// Does not throw or assert on failure: a port that cannot be taken leaves Fd at -1 and
		// Port at 0, and callers ask IsListening().
		explicit FListener(int InPort)
		{
			Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			const int One = 1;
			// Lets the bind succeed while old connections on the port are still in TIME_WAIT, so
			// repeated runs do not disturb each other.
			setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
			sockaddr_in Address = {};
			Address.sin_family = AF_INET;
			Address.sin_port = htons(static_cast<uint16_t>(InPort));
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			if (bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 || listen(Fd, 16) != 0)
			{
				close(Fd);
				Fd = -1;
				return;
			}
			socklen_t Length = sizeof(Address);
			// With port 0 the system picks the port during bind, so the real number has to be read
			// back from the socket.
			getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
			Port = ntohs(Address.sin_port);
		}
		~FListener()
		{
			if (Fd >= 0)
			{
				close(Fd);
			}
		}
		bool IsListening() const { return Fd >= 0; }

		int Fd = -1;
		int Port = 0;
	};

	// A base port whose next two ports can be taken too.
	int FindBaseWithTwoFreeSuccessors()
	{
		for (int Attempt = 0; Attempt < 100; ++Attempt)
		{
			FListener Base(0);
			// The cap keeps Base + 2 a valid port: 65000 + 2 is still below 65535.
			if (!Base.IsListening() || Base.Port > 65000)
			{
				continue;
			}
			FListener Next(Base.Port + 1);
			FListener After(Base.Port + 2);
			if (Next.IsListening() && After.IsListening())
			{
				// All three sockets close on return, which frees the ports for the test to occupy
				// as each case needs.
				return Base.Port;
			}
		}
		return 0;
	}

	struct FPortCase
	{
		const char* Name;
		std::vector<int> Occupied; // offsets from the base port
		int32 Range;
		int ExpectedOffset;
		std::vector<int> ProbedOffsets;
		const char* LogLine; // with {b}, {b1}, {b2} for the base port and the next two; null when nothing is logged
		ELogVerbosity::Type Verbosity;
	};

	// Replacing terminates because the digits put in contain no key, and "{b}" does not match
	// inside "{b1}" because of the closing brace. With base 9000, "{b}..{b1}" becomes
	// "9000..9001".
	std::string Fill(std::string Text, int Base)
	{
		for (const auto& [Key, Offset] : std::vector<std::pair<std::string, int>>{{"{b}", 0}, {"{b1}", 1}, {"{b2}", 2}})
		{
			for (size_t At = Text.find(Key); At != std::string::npos; At = Text.find(Key))
			{
				Text.replace(At, Key.size(), std::to_string(Base + Offset));
			}
		}
		return Text;
	}
}

TEST(PortChoiceTest, ChoosesTheFirstFreePortOfTheRangeWithARealProbe)
{
	const int Base = FindBaseWithTwoFreeSuccessors();
	ASSERT_NE(Base, 0) << "no three consecutive free loopback ports";

	// A range below 1 acts like 1. With offsets 0 and 1 taken and a range of 16, the walk probes
	// 0, 1 and 2 and stops at 2; with a range of 2 it runs out and falls back to the base.
	const std::vector<FPortCase> Cases = {
		{"base free", {}, 16, 0, {0}, nullptr, ELogVerbosity::Log},
		{"base and next taken", {0, 1}, 16, 2, {0, 1, 2}, "Base port {b} occupied — auto-selected free port {b2}", ELogVerbosity::Log},
		{"range 1 probes only the base", {0}, 1, 0, {0}, "All ports {b}..{b} appear occupied — falling back to base {b} (bind will retry)", ELogVerbosity::Warning},
		{"range 0 probes only the base", {0}, 0, 0, {0}, "All ports {b}..{b} appear occupied — falling back to base {b} (bind will retry)", ELogVerbosity::Warning},
		{"negative range probes only the base", {0}, -5, 0, {0}, "All ports {b}..{b} appear occupied — falling back to base {b} (bind will retry)", ELogVerbosity::Warning},
		{"whole range taken", {0, 1}, 2, 0, {0, 1}, "All ports {b}..{b1} appear occupied — falling back to base {b} (bind will retry)", ELogVerbosity::Warning},
	};
	for (const FPortCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Held by pointer so that a growing vector never copies a listener, as two copies would
		// close the same descriptor. They live until the case ends, so the ports stay taken during
		// the call.
		std::vector<std::unique_ptr<FListener>> Listeners;
		for (int Offset : Case.Occupied)
		{
			Listeners.push_back(std::make_unique<FListener>(Base + Offset));
			ASSERT_TRUE(Listeners.back()->IsListening());
		}

		StandIn::FLogCapture Log;
		std::vector<int> Probed;
		// A true result means the port is occupied and the walk goes on. Offsets are recorded
		// instead of ports, since the base differs from run to run.
		const int32 Chosen = TessaronPortChoice::ChooseServerPort(Base, Case.Range, [&Probed, Base](int32 Port) {
			Probed.push_back(Port - Base);
			return FTessaronHttpServer::ProbePort(Port);
		});
		EXPECT_EQ(Chosen, Base + Case.ExpectedOffset);
		EXPECT_EQ(Probed, Case.ProbedOffsets);
		if (Case.LogLine)
		{
			const FString Expected = Str(Fill(Case.LogLine, Base));
			bool bFound = false;
			for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
			{
				bFound |= Line.Message == Expected && Line.Verbosity == Case.Verbosity;
			}
			EXPECT_TRUE(bFound) << Utf8(Expected);
		}
		int32 TessaronLines = 0;
		for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
		{
			TessaronLines += Line.Category == TEXT("LogTessaron") ? 1 : 0;
		}
		// Exactly one line when a message is expected and none when the base is free, so extra
		// output fails too.
		EXPECT_EQ(TessaronLines, Case.LogLine ? 1 : 0);
	}
}

// The settings file can hold any base and range: the walk never goes past 65535 nor wraps around.
TEST(PortChoiceTest, TheWalkStaysWithinValidPorts)
{
	struct FCase
	{
		const char* Name;
		int32 Base;
		int32 Range;
		int32 ExpectedLast;
		int32 FirstProbe; // 0: nothing is probed
		int32 Probes;
		const char* Warning;
	};
	// The last port is Base + Range - 1, capped at 65535: 9417 + 16 - 1 = 9432, while 65530 + 15
	// is cut to 65535 and leaves 6 probes. With MAX_int32 that sum would overflow 32 bits. From -5
	// the range ends at 10, but probing starts at 1, which makes 10 probes.
	const std::vector<FCase> Cases = {
		{"range ends inside", 9417, 16, 9432, 9417, 16, "All ports 9417..9432 appear occupied — falling back to base 9417 (bind will retry)"},
		{"range past the top port", 65530, 16, 65535, 65530, 6, "All ports 65530..65535 appear occupied — falling back to base 65530 (bind will retry)"},
		{"base is the top port", 65535, 16, 65535, 65535, 1, "All ports 65535..65535 appear occupied — falling back to base 65535 (bind will retry)"},
		{"largest range", 60000, MAX_int32, 65535, 60000, 5536, "All ports 60000..65535 appear occupied — falling back to base 60000 (bind will retry)"},
		{"largest range from the top port", 65535, MAX_int32, 65535, 65535, 1, "All ports 65535..65535 appear occupied — falling back to base 65535 (bind will retry)"},
		{"largest base", MAX_int32, MAX_int32, 65535, 0, 0, "All ports 2147483647..65535 appear occupied — falling back to base 2147483647 (bind will retry)"},
		{"base below the first port", -5, 16, 10, 1, 10, "All ports -5..10 appear occupied — falling back to base -5 (bind will retry)"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(TessaronPortChoice::LastPortOfRange(Case.Base, Case.Range), Case.ExpectedLast);

		StandIn::FLogCapture Log;
		std::vector<int32> Probed;
		const int32 Chosen = TessaronPortChoice::ChooseServerPort(Case.Base, Case.Range, [&Probed](int32 Port) {
			Probed.push_back(Port);
			return true;
		});
		// With every port reported as taken the base comes back unchanged, even when it is no
		// valid port itself, such as -5.
		EXPECT_EQ(Chosen, Case.Base);
		ASSERT_EQ(static_cast<int32>(Probed.size()), Case.Probes);
		// The largest base lies above the last port, so nothing is probed and there is no first or
		// last element to read.
		if (!Probed.empty())
		{
			EXPECT_EQ(Probed.front(), Case.FirstProbe);
			EXPECT_EQ(Probed.back(), Case.ExpectedLast);
		}
		EXPECT_TRUE(Log.Contains(Str(Case.Warning))) << Case.Warning;
	}
}
