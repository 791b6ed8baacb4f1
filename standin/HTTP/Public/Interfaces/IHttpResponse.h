// Stand-in for the engine's Interfaces/IHttpResponse.h: a received reply and the common status codes.
#pragma once

#include "CoreMinimal.h"
#include "HttpFwd.h"
#include "Interfaces/IHttpBase.h"

namespace EHttpResponseCodes
{
	enum Type
	{
		Unknown = 0,
		Ok = 200,
		Created = 201,
		Accepted = 202,
		NoContent = 204,
		BadRequest = 400,
		Denied = 401,
		Forbidden = 403,
		NotFound = 404,
		TooManyRequests = 429,
		ServerError = 500,
		BadGateway = 502,
		ServiceUnavail = 503,
		GatewayTimeout = 504,
	};

	inline bool IsOk(int32 StatusCode) { return StatusCode >= 200 && StatusCode <= 299; }
}

class IHttpResponse : public IHttpBase
{
public:
	virtual int32 GetResponseCode() const = 0;
	// The body decoded as UTF-8.
	virtual FString GetContentAsString() const = 0;
};
