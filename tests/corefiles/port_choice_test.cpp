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
		explicit FListener(int InPort)
		{
			Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			const int One = 1;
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
			if (!Base.IsListening() || Base.Port > 65000)
			{
				continue;
			}
			FListener Next(Base.Port + 1);
			FListener After(Base.Port + 2);
			if (Next.IsListening() && After.IsListening())
			{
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
		std::vector<std::unique_ptr<FListener>> Listeners;
		for (int Offset : Case.Occupied)
		{
			Listeners.push_back(std::make_unique<FListener>(Base + Offset));
			ASSERT_TRUE(Listeners.back()->IsListening());
		}

		StandIn::FLogCapture Log;
		std::vector<int> Probed;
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
		EXPECT_EQ(TessaronLines, Case.LogLine ? 1 : 0);
	}
}
