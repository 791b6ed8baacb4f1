// Stand-in for the deprecated StructUtils plug-in's InstancedStruct.h: the type lives in CoreUObject.
#pragma once

#include "StructUtils/InstancedStruct.h"
