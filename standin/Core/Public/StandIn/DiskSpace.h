// Stand-in only: makes FPlatformMisc::GetDiskTotalAndFreeSpace fail, as on a disk the system cannot query.
#pragma once

namespace StandIn
{
	void SetDiskSpaceQueryFails(bool bFails);
}
