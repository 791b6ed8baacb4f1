// Stand-in for the engine's HttpResultCallback.h: the completion callback a route handler calls once.
#pragma once

#include "CoreTypes.h"
#include "HttpServerResponse.h"
#include "Templates/Function.h"
#include "Templates/UniquePtr.h"

using FHttpResultCallback = TFunction<void(TUniquePtr<FHttpServerResponse>&& Response)>;
