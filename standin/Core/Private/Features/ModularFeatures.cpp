// The process-wide modular feature registry.
#include "Features/IModularFeatures.h"

#include <mutex>

namespace
{
	class FModularFeatures final : public IModularFeatures
	{
	public:
		int32 GetModularFeatureImplementationCount(const FName Type) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			const TArray<IModularFeature*>* List = Features.Find(Type);
			return List ? List->Num() : 0;
		}

		IModularFeature* GetModularFeatureImplementation(const FName Type, const int32 Index) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			const TArray<IModularFeature*>* List = Features.Find(Type);
			return List && List->IsValidIndex(Index) ? (*List)[Index] : nullptr;
		}

		void RegisterModularFeature(const FName Type, IModularFeature* ModularFeature) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Features.FindOrAdd(Type).AddUnique(ModularFeature);
		}

		void UnregisterModularFeature(const FName Type, IModularFeature* ModularFeature) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			if (TArray<IModularFeature*>* List = Features.Find(Type))
			{
				List->Remove(ModularFeature);
			}
		}

	private:
		std::mutex Mutex;
		TMap<FName, TArray<IModularFeature*>> Features;
	};
}

IModularFeatures& IModularFeatures::Get()
{
	static FModularFeatures Instance;
	return Instance;
}
