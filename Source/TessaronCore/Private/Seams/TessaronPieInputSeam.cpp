#include "Seams/TessaronPieInputSeam.h"

void FTessaronPieInputActions::Register(FTessaronToolRegistry& Registry)
{
}

void FTessaronPieInputActions::RegisterPieEndHook()
{
}

void FTessaronPieInputActions::UnregisterPieEndHook()
{
}
