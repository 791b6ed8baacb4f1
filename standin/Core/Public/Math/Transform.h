// Stand-in for the engine's Math/Transform.h: scale, then rotation, then translation.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

namespace UE::Math
{
	template <typename T>
	struct TTransform
	{
		static const TTransform Identity;

		TTransform() = default;

		explicit TTransform(const TVector<T>& InTranslation)
			: Translation(InTranslation)
		{
		}

		TTransform(const TQuat<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D = TVector<T>::OneVector)
			: Rotation(InRotation.Rotator())
			, Translation(InTranslation)
			, Scale3D(InScale3D)
		{
		}

		explicit TTransform(const TRotator<T>& InRotation, const TVector<T>& InTranslation = TVector<T>::ZeroVector,
			const TVector<T>& InScale3D = TVector<T>::OneVector)
			: Rotation(InRotation)
			, Translation(InTranslation)
			, Scale3D(InScale3D)
		{
		}

		TQuat<T> GetRotation() const { return Rotation.Quaternion(); }
		TVector<T> GetTranslation() const { return Translation; }
		TVector<T> GetLocation() const { return Translation; }
		TVector<T> GetScale3D() const { return Scale3D; }
		// The rotation as stored; a rotator set on the transform comes back unchanged.
		TRotator<T> Rotator() const { return Rotation; }

		void SetRotation(const TQuat<T>& InRotation) { Rotation = InRotation.Rotator(); }
		void SetRotation(const TRotator<T>& InRotation) { Rotation = InRotation; }
		void SetTranslation(const TVector<T>& InTranslation) { Translation = InTranslation; }
		void SetLocation(const TVector<T>& InLocation) { Translation = InLocation; }
		void SetScale3D(const TVector<T>& InScale3D) { Scale3D = InScale3D; }

		// Scales, rotates and then translates a point.
		TVector<T> TransformPosition(const TVector<T>& V) const { return Rotation.RotateVector(V * Scale3D) + Translation; }
		TVector<T> TransformVector(const TVector<T>& V) const { return Rotation.RotateVector(V * Scale3D); }

		// A * B applies A first, then B (B is the parent of A). Scale is combined per axis.
		TTransform operator*(const TTransform& Parent) const
		{
			const StandIn::Math::TRotationAxes<T> Child = StandIn::Math::GetAxes(Rotation);
			StandIn::Math::TRotationAxes<T> Combined;
			Combined.X = Parent.Rotation.RotateVector(Child.X);
			Combined.Y = Parent.Rotation.RotateVector(Child.Y);
			Combined.Z = Parent.Rotation.RotateVector(Child.Z);
			return TTransform(StandIn::Math::RotatorFromAxes(Combined), Parent.TransformPosition(Translation), Scale3D * Parent.Scale3D);
		}

		bool Equals(const TTransform& Other, T Tolerance = T(UE_KINDA_SMALL_NUMBER)) const
		{
			return Translation.Equals(Other.Translation, Tolerance) && Rotation.Equals(Other.Rotation, Tolerance)
				&& Scale3D.Equals(Other.Scale3D, Tolerance);
		}

		FString ToString() const { return Translation.ToString() + TEXT("|") + Rotation.ToString() + TEXT("|") + Scale3D.ToString(); }

	private:
		TRotator<T> Rotation;
		TVector<T> Translation;
		TVector<T> Scale3D = TVector<T>::OneVector;
	};

	template <typename T>
	inline const TTransform<T> TTransform<T>::Identity;
}

using FTransform = UE::Math::TTransform<double>;
using FTransform3d = UE::Math::TTransform<double>;
using FTransform3f = UE::Math::TTransform<float>;
