// Distance between two placements of every point of a set, and their mean.
#pragma once

#include "common/kernel_path.h"
#include "common/thread_policy.h"
#include "common/poses.h"

// Writes |applyPose(A, p_i) - applyPose(B, p_i)| to distances[i] for every
// point i and returns the mean of those distances (0.0 / N, so NaN, for no
// points). `distances` needs room for points.count doubles; if it is null,
// only the mean is computed. Runs on the fastest path the CPU has, large
// calls on as many threads as `threads` asks for (the default if left out).
double placementDistances(PointSet points, PoseMatrix poseA, PoseMatrix poseB, double* distances,
                          ThreadRequest threads = {0});

// The same for points held as rows (NumPy's C order), with the same bits.
double placementDistances(PointRows points, PoseMatrix poseA, PoseMatrix poseB, double* distances,
                          ThreadRequest threads = {0});

// `poses` comparisons in one call: for each k, pose k of A against pose k
// of B (either stack may be one matrix for every k, stride 0). means[k] and,
// if `distances` is not null, distances[k * N .. k * N + N - 1] get exactly
// the bits of placementDistances(points, A_k, B_k, ...).
void placementDistances(PointSet points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads);
void placementDistances(PointRows points, PoseStack poseA, PoseStack poseB, std::ptrdiff_t poses,
                        double* means, double* distances, ThreadRequest threads);

// The same on a chosen path, which must be available (kernelPathAvailable).
double placementDistancesOn(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances);
double placementDistancesOn(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                            double* distances);

// The same on a chosen path with a chosen thread count and chunk size, for
// any number of points (tests, benchmarks); {1, 0} is the one-thread loop.
double placementDistancesWith(KernelPath path, PointSet points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads);
double placementDistancesWith(KernelPath path, PointRows points, PoseMatrix poseA, PoseMatrix poseB,
                              double* distances, PointThreads threads);

// When a one-pose call on `path` is shared over threads and by how many at
// most by default (threadingLimitsOn with this kernel's point costs): the
// figures the help texts and the docs quote.
ThreadingLimits placementThreadingOn(KernelPath path);

// Stacks on a chosen path (by size and the default thread count), and with
// a chosen thread count, tile length (chunkPoints) and group of poses
// (groupPoses) for any size (see stackWith in common/kernel_call.h).
void placementDistancesOn(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB,
                          std::ptrdiff_t poses, double* means, double* distances);
void placementDistancesOn(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB,
                          std::ptrdiff_t poses, double* means, double* distances);
void placementDistancesWith(KernelPath path, PointSet points, PoseStack poseA, PoseStack poseB,
                            std::ptrdiff_t poses, double* means, double* distances, PointThreads threads);
void placementDistancesWith(KernelPath path, PointRows points, PoseStack poseA, PoseStack poseB,
                            std::ptrdiff_t poses, double* means, double* distances, PointThreads threads);
