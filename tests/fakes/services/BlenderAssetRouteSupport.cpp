#include "BlenderAssetRouteSupport.h"

#include "ModelFiles.h"
#include "ZipFixture.h"

namespace fake_services::blender_assets
{
	std::string ModelGlb()
	{
		fake_meshy::GlbSpec spec;
		spec.triangles = 12;
		return fake_meshy::MakeGlb(spec);
	}

	std::string ObjZip()
	{
		const std::string obj =
			"mtllib model.mtl\n"
			"o HunyuanModel\n"
			"v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
			"v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
			"usemtl body\n"
			"f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";
		const std::string mtl = "newmtl body\nKd 0.8 0.6 0.4\n";
		return ZipFixture::Make({{"model/model.obj", obj}, {"model/model.mtl", mtl}});
	}

	std::string ThumbnailPng()
	{
		return fake_meshy::MakePng(8, 8);
	}
}
