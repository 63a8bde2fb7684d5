// The per-point arithmetic of the line distance, written once for every lane
// type.
#pragma once

#include "common/lanes.h"
#include "common/poses.h"
#include "skelvane/projection.h"

namespace {

struct LineMeasure {
    PoseMatrix poseA;
    PoseMatrix poseB;
    ProjectionSetup<double> projection;

    using CallData = ProjectionSetup<double>;
    static LineMeasure of(PoseMatrix poseA, PoseMatrix poseB, const CallData& projection) {
        return {poseA, poseB, projection};
    }

    // From how many poses a stack's sweep (PoseSweep) beats the one-pose
    // loop run pose after pose on `Lane`'s path. A shared pose A pays most:
    // its placement and projection, with the division, are made once a
    // block; a shared pose B saves one placement a pose and point, which
    // pays on AVX-512 from 8 poses and never on AVX2; with both stacked the
    // sweep pays only on the two-lane and scalar paths. As measured:
    // docs/performance.md#choices-measured-while-tuning.
    template <class Lane>
    static constexpr std::ptrdiff_t sweepFromPoses(bool firstShared, bool secondShared) {
        if constexpr (laneWidth<Lane> < 4) return 2;
        if (firstShared) return 4;
        if (secondShared && laneWidth<Lane> == 8) return 8;
        return kNeverSweep;
    }

    template <class Lane>
    struct Prepared {
        PoseRows<Lane> a;
        PoseRows<Lane> b;
        ProjectionSetup<Lane> projection;

        // One point's chain is long: placements, the projection's
        // determinants and division, then the second division and the square
        // root, some 120 cycles in a row. Staged over blocks of 64 points,
        // cut where only d and w are left to carry (six values), the two
        // halves of the chain overlap across the block (as measured:
        // docs/performance.md#choices-measured-while-tuning). AVX-512 gets the same 64
        // points per block.
        static constexpr int blockVectors = 64 / laneWidth<Lane>;
        // A stack's blocks (see PoseSweep in point_loop.h): each pose's rows
        // are made once a block, so a block is longer.
        static constexpr int stackBlockVectors = 128 / laneWidth<Lane>;
        struct Partial {
            Triple<Lane> d, w;
        };
        // What pose A makes of a point (its placement and the projection of
        // that), and what pose B makes (its placement). A stack's pose that
        // serves every k does its part for a block once: for pose A that
        // includes the projection, with its division.
        struct FirstSide {
            Triple<Lane> placed, projected;
        };
        using SecondSide = Triple<Lane>;

        POINT_ARITHMETIC FirstSide firstSide(const PoseRows<Lane>& rows, const Triple<Lane>& p) const {
            const Triple<Lane> placed = applyPose(rows, p);
            return {placed, project(projection, placed)};
        }
        POINT_ARITHMETIC static SecondSide secondSide(const PoseRows<Lane>& rows, const Triple<Lane>& p) {
            return applyPose(rows, p);
        }
        // The direction of the line, and w.
        POINT_ARITHMETIC static Partial partialOf(const Triple<Lane>& placed, const Triple<Lane>& projected,
                                                  const Triple<Lane>& second) {
            return {projected - second, second - placed};
        }
        POINT_ARITHMETIC static Partial partialOf(const FirstSide& first, const SecondSide& second) {
            return partialOf(first.placed, first.projected, second);
        }

        // Both placements before the projection, and no FirstSide made:
        // GCC 12 moved that struct through general registers (as measured:
        // docs/performance.md#choices-measured-while-tuning).
        POINT_ARITHMETIC Partial firstSteps(const Triple<Lane>& p) const {
            const Triple<Lane> placed = applyPose(a, p);
            const SecondSide second = secondSide(b, p);
            return partialOf(placed, project(projection, placed), second);
        }

        POINT_ARITHMETIC static Lane lastSteps(const Partial& partial) {
            const Triple<Lane>& d = partial.d;
            const Triple<Lane>& w = partial.w;
            const Lane k = -(dot(w, d) / dot(d, d));
            // w minus its component along d: the perpendicular from the line.
            const Triple<Lane> v{k * d.x + w.x, k * d.y + w.y, k * d.z + w.z};
            return laneSqrt(dot(v, v));
        }
    };

    template <class Lane>
    Prepared<Lane> prepare() const {
        return {poseRows<Lane>(poseA), poseRows<Lane>(poseB), broadcastSetup<Lane>(projection)};
    }
};

}  // namespace
