// Stand-in for the engine's Features/IModularFeature.h: the base of every modular feature implementation.
#pragma once

class IModularFeature
{
public:
	virtual ~IModularFeature() = default;
};
