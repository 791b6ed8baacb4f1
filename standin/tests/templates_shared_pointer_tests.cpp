// Shared pointers: ownership and lifetime, weak pointers, TSharedFromThis, casts, and counting across threads.
#include "Containers/Set.h"
#include "Templates/SharedPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
	struct FCounted
	{
		static inline std::atomic<int> Destroyed{0};
		int Value = 0;

		FCounted() = default;
		explicit FCounted(int InValue) : Value(InValue) {}
		virtual ~FCounted() { ++Destroyed; }
	};

	struct FDerivedCounted : FCounted
	{
		int Extra = 7;
	};

	struct FNode : TSharedFromThis<FNode>
	{
		int Id = 0;
		explicit FNode(int InId) : Id(InId) {}
		virtual ~FNode() = default;
	};

	struct FChildNode : FNode
	{
		FChildNode() : FNode(2) {}
		TSharedRef<FChildNode> Self() { return SharedThis(this); }
		TSharedRef<const FChildNode> ConstSelf() const { return SharedThis(this); }
	};
}

TEST(TemplatesSharedPointer, LastOwnerDestroysOnce)
{
	FCounted::Destroyed = 0;
	{
		TSharedRef<FCounted> Ref = MakeShared<FCounted>(5);
		EXPECT_EQ(Ref.GetSharedReferenceCount(), 1);
		EXPECT_TRUE(Ref.IsUnique());
		TSharedPtr<FCounted> Ptr = Ref;
		EXPECT_EQ(Ref.GetSharedReferenceCount(), 2);
		EXPECT_FALSE(Ptr.IsUnique());
		TSharedPtr<FCounted> Second = Ptr;
		Ptr.Reset();
		EXPECT_FALSE(Ptr.IsValid());
		EXPECT_EQ(Ptr.Get(), nullptr);
		EXPECT_EQ(Second->Value, 5);
		EXPECT_EQ(FCounted::Destroyed, 0);
	}
	EXPECT_EQ(FCounted::Destroyed, 1);

	TSharedPtr<FCounted> Raw(new FCounted(3));
	TSharedPtr<FCounted> Shareable = MakeShareable(new FCounted(4));
	Raw = nullptr;
	EXPECT_EQ(FCounted::Destroyed, 2);
	Shareable = Raw;
	EXPECT_EQ(FCounted::Destroyed, 3);
}

TEST(TemplatesSharedPointer, MakeShareableWithDeleterCallsItOnce)
{
	int Deletions = 0;
	{
		TSharedPtr<FCounted> Ptr = MakeShareable(new FCounted(1), [&Deletions](FCounted* Object) {
			++Deletions;
			delete Object;
		});
		TSharedRef<FCounted> Ref = Ptr.ToSharedRef();
		Ptr.Reset();
		EXPECT_EQ(Deletions, 0);
	}
	EXPECT_EQ(Deletions, 1);

	TSharedPtr<FCounted> Null = MakeShareable<FCounted>(nullptr);
	EXPECT_FALSE(Null.IsValid());
}

TEST(TemplatesSharedPointer, ConversionsAndComparisons)
{
	TSharedRef<FDerivedCounted> Derived = MakeShared<FDerivedCounted>();
	TSharedRef<FCounted> Base = Derived;
	TSharedPtr<FCounted> BasePtr = Derived;
	TSharedPtr<const FCounted> ConstPtr = BasePtr;
	EXPECT_TRUE(Base == Derived);
	EXPECT_TRUE(BasePtr == Base);
	EXPECT_TRUE(ConstPtr == BasePtr);
	EXPECT_TRUE(BasePtr != nullptr);
	TSharedPtr<FCounted> Null;
	EXPECT_TRUE(Null == nullptr);
	EXPECT_FALSE(Null == BasePtr);
	EXPECT_FALSE(static_cast<bool>(Null));

	TSharedPtr<FDerivedCounted> Back = StaticCastSharedPtr<FDerivedCounted>(BasePtr);
	EXPECT_EQ(Back->Extra, 7);
	TSharedRef<FDerivedCounted> BackRef = StaticCastSharedRef<FDerivedCounted>(Base);
	EXPECT_EQ(&BackRef.Get(), &Derived.Get());
	TSharedPtr<FCounted> Mutable = ConstCastSharedPtr<FCounted>(ConstPtr);
	Mutable->Value = 11;
	EXPECT_EQ(Derived->Value, 11);
	EXPECT_EQ(Derived.GetSharedReferenceCount(), 7);

	// Hashing by address lets pointers key sets and maps.
	TSet<TSharedPtr<FCounted>> Set;
	Set.Add(BasePtr);
	Set.Add(StaticCastSharedPtr<FCounted>(Back));
	Set.Add(MakeShared<FCounted>());
	EXPECT_EQ(Set.Num(), 2);
	EXPECT_TRUE(Set.Contains(BasePtr));
}

TEST(TemplatesSharedPointer, SharedRefStaysValidAfterMove)
{
	TSharedRef<FCounted> Ref = MakeShared<FCounted>(9);
	TSharedRef<FCounted> Target = MoveTemp(Ref);
	EXPECT_EQ(Ref->Value, 9) << "a shared reference is never null, even after a move";
	EXPECT_EQ(Target->Value, 9);
	TSharedPtr<FCounted> Ptr = Ref.ToSharedPtr();
	TWeakPtr<FCounted> Weak = Target.ToWeakPtr();
	EXPECT_TRUE(Weak.IsValid());
	EXPECT_EQ(Ptr.ToWeakPtr().Pin(), Ptr);
}

TEST(TemplatesSharedPointer, WeakPointerLifetime)
{
	TSharedPtr<FCounted> Strong = MakeShared<FCounted>(1);
	TWeakPtr<FCounted> Weak = Strong;
	TWeakPtr<FCounted> Copy = Weak;
	EXPECT_TRUE(Weak.IsValid());
	{
		TSharedPtr<FCounted> Pinned = Weak.Pin();
		ASSERT_TRUE(Pinned.IsValid());
		EXPECT_EQ(Pinned->Value, 1);
		Strong.Reset();
		EXPECT_TRUE(Weak.IsValid()) << "a pin keeps the object alive";
	}
	EXPECT_FALSE(Weak.IsValid());
	EXPECT_FALSE(Weak.Pin().IsValid());
	EXPECT_FALSE(Copy.IsValid());
	EXPECT_TRUE(Weak == nullptr);

	TSharedRef<FCounted> Other = MakeShared<FCounted>(2);
	TWeakPtr<FCounted> Live = Other;
	EXPECT_TRUE(Live.HasSameObject(&Other.Get()));
	Live.Reset();
	EXPECT_FALSE(Live.IsValid());
	EXPECT_TRUE(Other.IsUnique()) << "weak pointers do not own";
}

TEST(TemplatesSharedPointer, SharedFromThis)
{
	FNode Loose(1);
	EXPECT_FALSE(Loose.DoesSharedInstanceExist());
	EXPECT_FALSE(Loose.AsWeak().IsValid());

	TSharedPtr<FNode> Owner = MakeShared<FNode>(5);
	EXPECT_TRUE(Owner->DoesSharedInstanceExist());
	TSharedRef<FNode> Again = Owner->AsShared();
	EXPECT_EQ(&Again.Get(), Owner.Get());
	EXPECT_EQ(Owner.GetSharedReferenceCount(), 2);
	TWeakPtr<FNode> Weak = Owner->AsWeak();
	EXPECT_EQ(Weak.Pin(), Owner);

	TSharedRef<FChildNode> Child = MakeShared<FChildNode>();
	TSharedRef<FChildNode> Self = Child->Self();
	EXPECT_EQ(&Self.Get(), &Child.Get());
	EXPECT_EQ(Child->ConstSelf()->Id, 2);

	// Objects handed to MakeShareable or a raw constructor get wired up too.
	TSharedPtr<FNode> FromRaw(new FNode(3));
	EXPECT_TRUE(FromRaw->DoesSharedInstanceExist());
	EXPECT_EQ(FromRaw->AsShared().GetSharedReferenceCount(), 2);
}

// Many threads copy, pin and drop references to one object: counts stay exact and it dies once.
TEST(TemplatesSharedPointer, ConcurrentCopiesKeepCountExact)
{
	FCounted::Destroyed = 0;
	TSharedPtr<FCounted> Shared = MakeShared<FCounted>(42);
	const TWeakPtr<FCounted> Weak = Shared;
	std::atomic<int> BadReads{0};
	std::vector<std::thread> Threads;
	for (int T = 0; T < 8; ++T)
	{
		Threads.emplace_back([&Shared, &Weak, &BadReads]() {
			for (int I = 0; I < 20000; ++I)
			{
				TSharedPtr<FCounted> Copy = Shared;
				TSharedPtr<FCounted> Pinned = Weak.Pin();
				if (!Pinned.IsValid() || Pinned->Value != 42 || Copy.Get() != Pinned.Get())
				{
					++BadReads;
				}
				TSharedRef<FCounted> Ref = Copy.ToSharedRef();
				Copy.Reset();
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	EXPECT_EQ(BadReads, 0);
	EXPECT_EQ(Shared.GetSharedReferenceCount(), 1);
	EXPECT_EQ(FCounted::Destroyed, 0);
	Shared.Reset();
	EXPECT_EQ(FCounted::Destroyed, 1);
}

// Threads pin a weak pointer while the last owner goes away: a pin either fails or holds a live object.
TEST(TemplatesSharedPointer, PinRacesWithLastRelease)
{
	for (int Round = 0; Round < 50; ++Round)
	{
		TSharedPtr<FCounted> Owner = MakeShared<FCounted>(Round);
		TWeakPtr<FCounted> Weak = Owner;
		std::atomic<bool> bGo{false};
		std::atomic<int> Torn{0};
		std::vector<std::thread> Readers;
		for (int T = 0; T < 4; ++T)
		{
			Readers.emplace_back([&]() {
				while (!bGo)
				{
				}
				for (int I = 0; I < 500; ++I)
				{
					if (TSharedPtr<FCounted> Pinned = Weak.Pin())
					{
						if (Pinned->Value != Round)
						{
							++Torn;
						}
					}
				}
			});
		}
		bGo = true;
		Owner.Reset();
		for (std::thread& Reader : Readers)
		{
			Reader.join();
		}
		EXPECT_EQ(Torn, 0);
		EXPECT_FALSE(Weak.IsValid());
	}
}

using TemplatesSharedPointerDeathTest = testing::Test;

TEST(TemplatesSharedPointerDeathTest, NullToSharedRefAndUnownedAsSharedFail)
{
	TSharedPtr<FCounted> Null;
	EXPECT_DEATH((void)Null.ToSharedRef(), "ToSharedRef called on a null TSharedPtr");
	EXPECT_DEATH((void)*Null, "Assertion failed");
	FNode Loose(1);
	EXPECT_DEATH((void)Loose.AsShared(), "AsShared called on an object no shared pointer owns");
	EXPECT_DEATH((void)TSharedRef<FCounted>(static_cast<FCounted*>(nullptr)), "must not be constructed from a null pointer");
}
