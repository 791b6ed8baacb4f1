// One look for a Blender to adopt, as a call that wants a window makes it on the editor's thread: the loopback
// listener tables read once and nine ports found in them, on a machine with many sockets open (2000 loopback
// connections of this program's own, 4000 lines, besides the machine's). Against the nine separate reads of the
// single-port lookup. Target: the look within 1.5 times what the kernel alone takes to write the tables out.
#include "BestTime.h"
#include "BlenderSession.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main()
{
	const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in Address{};
	Address.sin_family = AF_INET;
	Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t Length = sizeof(Address);
	if (Listener < 0 || ::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 || ::listen(Listener, 4096) != 0
		|| ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
	{
		std::fprintf(stderr, "no loopback listener\n");
		return 1;
	}
	std::vector<int> Sockets;
	for (int Index = 0; Index < 2000; ++Index)
	{
		const int Client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (Client < 0 || ::connect(Client, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
		{
			std::fprintf(stderr, "could not open connection %d\n", Index);
			return 1;
		}
		Sockets.push_back(Client);
		const int Server = ::accept(Listener, nullptr, nullptr);
		if (Server >= 0)
		{
			Sockets.push_back(Server);
		}
	}
	const int32 Port = ntohs(Address.sin_port);
	int Found = 0;
	const double Once = BestMs(5, [&] {
		const BlenderListenerOwner::FListenerTable Table = BlenderListenerOwner::FListenerTable::Read();
		for (int32 Offset = 0; Offset < 9; ++Offset)
		{
			Found += Table.Find(Port + Offset) == BlenderListenerOwner::EListener::OwnUser ? 1 : 0;
		}
	});
	const double PerPort = BestMs(5, [&] {
		for (int32 Offset = 0; Offset < 9; ++Offset)
		{
			Found += BlenderListenerOwner::IsOwnedByCurrentUser(Port + Offset) ? 1 : 0;
		}
	});
	// What the kernel alone takes to write the tables out: the floor of any reader of them.
	const double KernelOnly = BestMs(5, [] {
		for (const char* Path : {"/proc/net/tcp", "/proc/net/tcp6"})
		{
			const int Descriptor = ::open(Path, O_RDONLY | O_CLOEXEC);
			char Slice[64 * 1024];
			while (Descriptor >= 0 && ::read(Descriptor, Slice, sizeof(Slice)) > 0)
			{
			}
			if (Descriptor >= 0)
			{
				::close(Descriptor);
			}
		}
	});
	for (const int Socket : Sockets)
	{
		::close(Socket);
	}
	::close(Listener);
	if (Found == 0)
	{
		std::fprintf(stderr, "the benchmark's own listener was never found\n");
		return 1;
	}
	std::printf("look at 9 ports with 4000 extra sockets: one read %.2f ms (target <= 1.5x the kernel's %.2f ms to write the tables), "
		"nine single-port reads %.2f ms\n", Once, KernelOnly, PerPort);
	return 0;
}
