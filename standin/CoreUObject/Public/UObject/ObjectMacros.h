// Stand-in for the engine's UObject/ObjectMacros.h: the reflection markup, which expands to nothing without a header tool.
#pragma once

#ifndef COREUOBJECT_API
#define COREUOBJECT_API
#endif

#define UCLASS(...)
#define USTRUCT(...)
#define UENUM(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define UPARAM(...)
#define UMETA(...)
#define UINTERFACE(...)
#define GENERATED_BODY(...)
#define GENERATED_UCLASS_BODY(...)
#define GENERATED_USTRUCT_BODY(...)
#define GENERATED_IINTERFACE_BODY(...)
#define GENERATED_UINTERFACE_BODY(...)
