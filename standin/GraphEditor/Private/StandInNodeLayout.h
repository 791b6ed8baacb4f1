// The stand-in's fixed layout panels for graph node widgets (not engine types).
#pragma once

#include "CoreMinimal.h"
#include "Layout/ArrangedChildren.h"
#include "Types/SlateEnums.h"
#include "Widgets/SWidget.h"

namespace StandIn::GraphEditor
{
	// A widget of a fixed desired size.
	class SFixedSize : public SWidget
	{
	public:
		explicit SFixedSize(const FVector2D& InSize) : Size(InSize) {}

	protected:
		FVector2D ComputeDesiredSize(float) const override { return Size; }

	private:
		FVector2D Size;
	};

	// Children one below the other, each as high as it wants; across, each fills the width or keeps its own
	// width against the left or right edge. Collapsed children take no space.
	class SStack : public SWidget
	{
	public:
		SStack(EHorizontalAlignment InAlignment, TArray<TSharedRef<SWidget>> InChildren)
			: Alignment(InAlignment)
			, Children(MoveTemp(InChildren))
		{
		}

		TArray<TSharedRef<SWidget>> GetChildWidgetsForStandIn() const override { return Children; }

	protected:
		FVector2D ComputeDesiredSize(float) const override
		{
			FVector2D Size(0.0, 0.0);
			for (const TSharedRef<SWidget>& Child : Children)
			{
				if (Child->GetVisibility() != EVisibility::Collapsed)
				{
					Size.X = FMath::Max(Size.X, Child->GetDesiredSize().X);
					Size.Y += Child->GetDesiredSize().Y;
				}
			}
			return Size;
		}

		void OnArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren) const override
		{
			double Y = 0.0;
			for (const TSharedRef<SWidget>& Child : Children)
			{
				if (Child->GetVisibility() == EVisibility::Collapsed)
				{
					continue;
				}
				const FVector2D Desired = Child->GetDesiredSize();
				const double Width = Alignment == HAlign_Fill ? AllottedGeometry.GetLocalSize().X : Desired.X;
				const double X = Alignment == HAlign_Right ? AllottedGeometry.GetLocalSize().X - Width : 0.0;
				ArrangedChildren.AddWidget(FArrangedWidget(Child, AllottedGeometry.MakeChild(FVector2D(X, Y), FVector2D(Width, Desired.Y))));
				Y += Desired.Y;
			}
		}

	private:
		EHorizontalAlignment Alignment;
		TArray<TSharedRef<SWidget>> Children;
	};

	// Two columns: the left one at the left edge, the right one against the right edge, at least Gap apart.
	class SColumns : public SWidget
	{
	public:
		SColumns(TSharedRef<SWidget> InLeft, TSharedRef<SWidget> InRight, double InGap)
			: Left(MoveTemp(InLeft))
			, Right(MoveTemp(InRight))
			, Gap(InGap)
		{
		}

		TArray<TSharedRef<SWidget>> GetChildWidgetsForStandIn() const override { return { Left, Right }; }

	protected:
		FVector2D ComputeDesiredSize(float) const override
		{
			const FVector2D L = Left->GetDesiredSize();
			const FVector2D R = Right->GetDesiredSize();
			return FVector2D(L.X + Gap + R.X, FMath::Max(L.Y, R.Y));
		}

		void OnArrangeChildren(const FGeometry& AllottedGeometry, FArrangedChildren& ArrangedChildren) const override
		{
			const FVector2D L = Left->GetDesiredSize();
			const FVector2D R = Right->GetDesiredSize();
			ArrangedChildren.AddWidget(FArrangedWidget(Left, AllottedGeometry.MakeChild(FVector2D(0.0, 0.0), L)));
			ArrangedChildren.AddWidget(FArrangedWidget(Right, AllottedGeometry.MakeChild(FVector2D(AllottedGeometry.GetLocalSize().X - R.X, 0.0), R)));
		}

	private:
		TSharedRef<SWidget> Left;
		TSharedRef<SWidget> Right;
		double Gap;
	};
}
