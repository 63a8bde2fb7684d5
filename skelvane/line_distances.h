// Distance from each point's first placement to the line through its second
// placement and the projection of the first placement, and their mean.
#pragma once

#include "common/kernel_path.h"
#include "common/thread_policy.h"
#include "common/poses.h"
#include "skelvane/projection.h"

// For every point p_i: a = applyPose(A, p_i), b = applyPose(B, p_i), q = the
// projection of a from `source` onto `plane`; writes the distance from a to
// the line through b and q to distances[i] and returns the mean (0.0 / N, so
// NaN, for no points). `distances` needs room for points.count doubles; if
// it is null, only the mean is computed. Runs on the fastest path the CPU has.
// Large calls share the distances out over worker threads (see
// common/kernel_call.h), as many as `threads` asks for (the default if
// left out), with the same bits.
double lineDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances, ThreadRequest threads = {0});

// The same for points held as rows (NumPy's C order), with the same bits.
double lineDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, const PlaneRows& plane,
                     Point3 source, double* distances, ThreadRequest threads = {0});

// `poses` measurements in one call, with one plane and source: for each k,
// pose k of A against pose k of B (either stack may be one matrix for every
// k, stride 0). means[k] and, if `distances` is not null, distances[k * N ..
// k * N + N - 1] get exactly the bits of lineDistances(points, A_k, B_k, ...).
void lineDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads);
void lineDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                   const PlaneRows& plane, Point3 source, double* means, double* distances,
                   ThreadRequest threads);

// The same on a chosen path, which must be available (kernelPathAvailable).
double lineDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances);
double lineDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                       const PlaneRows& plane, Point3 source, double* distances);

// The same on a chosen path with a chosen thread count and chunk size, for
// any number of points (tests, benchmarks); {1, 0} is the one-thread loop.
double lineDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads);
double lineDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                         const PlaneRows& plane, Point3 source, double* distances, PointThreads threads);

// When a one-pose call on `path` is shared over threads and by how many at
// most by default (threadingLimitsOn with this kernel's point costs): the
// figures the help texts and the docs quote.
ThreadingLimits lineThreadingOn(KernelPath path);

// Stacks on a chosen path (by size and the default thread count), and with
// a chosen thread count, tile length (chunkPoints) and group of poses
// (groupPoses) for any size (see stackWith in common/kernel_call.h).
void lineDistancesOn(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                     const PlaneRows& plane, Point3 source, double* means, double* distances);
void lineDistancesOn(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                     const PlaneRows& plane, Point3 source, double* means, double* distances);
void lineDistancesWith(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                       const PlaneRows& plane, Point3 source, double* means, double* distances,
                       PointThreads threads);
void lineDistancesWith(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                       const PlaneRows& plane, Point3 source, double* means, double* distances,
                       PointThreads threads);
