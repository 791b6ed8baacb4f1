#include "RouteSets.h"

#include "AmbientCGRoutes.h"
#include "PolyHavenRoutes.h"
#include "SketchfabRoutes.h"

// One include and one row per service; keep each service's routes in its own <Service>Routes.cpp.

namespace fake_services
{
	const std::vector<RouteSet>& AllRouteSets()
	{
		static const std::vector<RouteSet> sets = {
			{"polyhaven", InstallPolyHavenRoutes},
			{"sketchfab", InstallSketchfabRoutes},
			{"ambientcg", InstallAmbientCGRoutes},
		};
		return sets;
	}

	const RouteSet* FindRouteSet(const std::string& name)
	{
		for (const RouteSet& set : AllRouteSets())
		{
			if (name == set.name)
			{
				return &set;
			}
		}
		return nullptr;
	}
}
