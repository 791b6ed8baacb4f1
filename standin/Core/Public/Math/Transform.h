// Stand-in for the engine's Math/Transform.h: rotation, translation and scale.
#pragma once

#include "CoreTypes.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

namespace UE::Math
{
	template <typename T>
	struct TTransform
	{
		static const TTransform Identity;

		TTransform()
			: Rotation(TQuat<T>::Identity)
			, Translation(TVector<T>::ZeroVector)
			, Scale3D(TVector<T>::OneVector)
		{
		}

		explicit TTransform(const TVector<T>& InTranslation)
			: Rotation(TQuat<T>::Identity)
			, Translation(InTranslation)
			, Scale3D(TVector<T>::OneVector)
		{
		}

		TTransform(const TQuat<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D = TVector<T>::OneVector)
			: Rotation(InRotation)
			, Translation(InTranslation)
			, Scale3D(InScale3D)
		{
		}

		TTransform(const TRotator<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D = TVector<T>::OneVector)
			: Rotation(InRotation.Quaternion())
			, Translation(InTranslation)
			, Scale3D(InScale3D)
		{
		}

		TQuat<T> GetRotation() const { return Rotation; }
		TVector<T> GetTranslation() const { return Translation; }
		TVector<T> GetLocation() const { return Translation; }
		TVector<T> GetScale3D() const { return Scale3D; }
		TRotator<T> Rotator() const { return Rotation.Rotator(); }

		void SetRotation(const TQuat<T>& InRotation) { Rotation = InRotation; }
		void SetTranslation(const TVector<T>& InTranslation) { Translation = InTranslation; }
		void SetLocation(const TVector<T>& InLocation) { Translation = InLocation; }
		void SetScale3D(const TVector<T>& InScale3D) { Scale3D = InScale3D; }

		bool Equals(const TTransform& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance) && Scale3D.Equals(Other.Scale3D, Tolerance);
		}

	private:
		TQuat<T> Rotation;
		TVector<T> Translation;
		TVector<T> Scale3D;
	};

	template <typename T>
	inline const TTransform<T> TTransform<T>::Identity;
}

using FTransform = UE::Math::TTransform<double>;
using FTransform3d = UE::Math::TTransform<double>;
using FTransform3f = UE::Math::TTransform<float>;
