#include "RouteSets.h"

#include "AmbientCGRoutes.h"
#include "PolyHavenRoutes.h"
#include "SketchfabRoutes.h"
// The Blender add-on's asset services.
#include "HunyuanRoutes.h"
#include "PolyPizzaRoutes.h"
#include "RodinRoutes.h"
// The plug-in maker's release and telemetry server.
#include "DravikReleaseRoutes.h"
// Epic's account, web, launcher and catalog services and Fab's web API.
#include "EpicRoutes.h"
// Epic's distribution points: Fab and launcher build manifests and chunks.
#include "FabCdnRoutes.h"
// VRoid Hub: OAuth sign-in and the REST API.
#include "VRoidHubRoutes.h"

// One include and one row per service; keep each service's routes in its own <Service>Routes.cpp.

namespace fake_services
{
	const std::vector<RouteSet>& AllRouteSets()
	{
		static const std::vector<RouteSet> sets = {
			{"polyhaven", InstallPolyHavenRoutes},
			{"sketchfab", InstallSketchfabRoutes},
			// The Blender add-on's asset services.
			{"polypizza", InstallPolyPizzaRoutes},
			{"rodin", InstallRodinSiteRoutes},
			{"rodin_fal", InstallRodinFalRoutes},
			{"hunyuan", InstallHunyuanLocalRoutes},
			{"hunyuan_cloud", InstallHunyuanCloudRoutes},
			{"ambientcg", InstallAmbientCGRoutes},
			{"dravik", InstallDravikReleaseRoutes},
			// Epic's account, web, launcher and catalog services and Fab's web API.
			{"epicaccount", InstallEpicAccountRoutes},
			{"epicweb", InstallEpicWebRoutes},
			{"fab", InstallFabWebRoutes},
			{"epiclauncher", InstallEpicLauncherRoutes},
			{"epiccatalog", InstallEpicCatalogRoutes},
			{"fabcdn", InstallFabCdnRoutes},
			{"vroidhub", InstallVRoidHubRoutes},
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
