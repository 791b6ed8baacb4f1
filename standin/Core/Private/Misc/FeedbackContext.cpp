#include "Misc/FeedbackContext.h"

#include "CoreGlobals.h"
#include "Misc/OutputDeviceRedirector.h"

void FFeedbackContext::Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category)
{
	GLog->Serialize(V, Verbosity, Category);
}

namespace
{
	FFeedbackContext& WarnContext()
	{
		static FFeedbackContext* Context = new FFeedbackContext();
		return *Context;
	}
}

FFeedbackContext* GWarn = &WarnContext();
