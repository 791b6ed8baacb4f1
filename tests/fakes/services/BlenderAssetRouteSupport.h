// What the route sets of the Blender add-on's asset services share: the address a reply's file links use, the
// JSON reply, and the small model files they serve.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace fake_services::blender_assets
{
	// http://<Host header><prefix>: links the client can follow back to this fake, whatever port it has.
	inline std::string ServiceBase(const httplib::Request& req, const std::string& prefix)
	{
		return "http://" + req.get_header_value("Host") + prefix;
	}

	inline void ReplyJson(httplib::Response& res, int status, const nlohmann::json& body)
	{
		res.status = status;
		res.set_content(body.dump(), "application/json");
	}

	// A small binary glTF with one mesh, as the services deliver models.
	std::string ModelGlb();
	// An OBJ cube with its material file, zipped (Hunyuan3D's cloud delivers OBJ archives).
	std::string ObjZip();
	// A small PNG thumbnail.
	std::string ThumbnailPng();
}
