// Stand-in for the engine's Math/Transform.h: TTransform, rotation, translation and 3D scale (FTransform in double).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Math/MathFwd.h"
#include "Math/Quat.h"
#include "Math/Rotator.h"
#include "Math/Vector.h"

namespace UE::Math
{
	template <typename T>
	struct TTransform
	{
		using FReal = T;

		// Member order is the reflected one: rotation, translation, scale.
		TQuat<T> Rotation{0, 0, 0, 1};
		TVector<T> Translation{0, 0, 0};
		TVector<T> Scale3D{1, 1, 1};

		static const TTransform Identity;

		TTransform() = default;
		explicit TTransform(const TVector<T>& InTranslation) : Translation(InTranslation) {}
		explicit TTransform(const TQuat<T>& InRotation) : Rotation(InRotation) {}
		explicit TTransform(const TRotator<T>& InRotation) : Rotation(InRotation.Quaternion()) {}
		TTransform(const TQuat<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D = TVector<T>(1, 1, 1))
			: Rotation(InRotation)
			, Translation(InTranslation)
			, Scale3D(InScale3D)
		{
		}
		TTransform(const TRotator<T>& InRotation, const TVector<T>& InTranslation, const TVector<T>& InScale3D = TVector<T>(1, 1, 1))
			: Rotation(InRotation.Quaternion())
			, Translation(InTranslation)
			, Scale3D(InScale3D)
		{
		}
		template <typename U>
			requires(!std::is_same_v<T, U>)
		explicit TTransform(const TTransform<U>& Other)
			: Rotation(TQuat<T>(Other.Rotation))
			, Translation(TVector<T>(Other.Translation))
			, Scale3D(TVector<T>(Other.Scale3D))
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

		TVector<T> TransformPosition(const TVector<T>& V) const { return Rotation.RotateVector(Scale3D * V) + Translation; }
		TVector<T> TransformVector(const TVector<T>& V) const { return Rotation.RotateVector(Scale3D * V); }

		// A * B applies A first, then B (B is the parent of A). Scale is combined per axis.
		TTransform operator*(const TTransform& Parent) const
		{
			return TTransform(Parent.Rotation * Rotation, Parent.TransformPosition(Translation), Scale3D * Parent.Scale3D);
		}

		bool Equals(const TTransform& Other, T Tolerance = (T)UE_KINDA_SMALL_NUMBER) const
		{
			return Rotation.Equals(Other.Rotation, Tolerance) && Translation.Equals(Other.Translation, Tolerance)
				&& Scale3D.Equals(Other.Scale3D, Tolerance);
		}
		bool operator==(const TTransform& Other) const
		{
			return Rotation == Other.Rotation && Translation == Other.Translation && Scale3D == Other.Scale3D;
		}

		// "Tx,Ty,Tz|Pitch,Yaw,Roll|Sx,Sy,Sz", each "%f".
		FString ToString() const
		{
			const TRotator<T> R = Rotator();
			return FString::Printf(TEXT("%f,%f,%f|%f,%f,%f|%f,%f,%f"), (double)Translation.X, (double)Translation.Y, (double)Translation.Z,
				(double)R.Pitch, (double)R.Yaw, (double)R.Roll, (double)Scale3D.X, (double)Scale3D.Y, (double)Scale3D.Z);
		}
	};

	template <typename T> const TTransform<T> TTransform<T>::Identity;
}
