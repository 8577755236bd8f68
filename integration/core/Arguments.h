#pragma once

// The ranges that the volumes' constructors and meshFromImagesKZ accept, and
// the colour types: one function per rule, each holding the one text of its
// refusal. Constructors, meshFromImagesKZ and the bindings check through
// these functions, and their doc comments refer here instead of restating a
// range.

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// The largest resolution (voxels per edge) of a uniform grid, a block's
/// included: 1290^3 voxels still count in a 32-bit int, 1291^3 do not.
constexpr int kMaxUniformResolution = 1290;

/// The most blocks one depth point may reach along each axis. A point
/// reaches at most ceil(2 * sdf_trunc / L) + 1 blocks per axis (L the block
/// length), and their number grows with the cube of that: a truncation of
/// many block lengths would make every point reach so many blocks that the
/// call hangs. A real capture truncates within a block length or two.
constexpr int kMaxBlockSpan = 16;

// The rules. Each returns when its value is in range and otherwise throws
// RefusedArgument (core/IntegrationError.h) with the text given, which the
// operation that checks raises under its own name.

/// "<name> must be positive and finite, got <value>."
void RequirePositive(const char *name, double value);

/// "<name> must be finite and not negative, got <value>."
void RequireNotNegative(const char *name, double value);

/// "<name> must be between <lo> and <hi>, got <value>."
void RequireBetween(const char *name, int value, int lo, int hi);

/// "<name> must be at least <lo>, got <value>."
void RequireAtLeast(const char *name, int value, int lo);

/// "color_type must be NoColor, RGB8 or Gray32, got <value>." for any value
/// but the three named colour types.
void RequireNamedColorType(TSDFVolumeColorType color_type);

/// "voxel_length must be small enough that volume_unit_resolution *
/// voxel_length is finite, got <voxel_length>." when the block length
/// volume_unit_resolution * voxel_length overflows.
void RequireFiniteBlockLength(double voxel_length, int volume_unit_resolution);

/// "sdf_trunc must be at most 7.5 block lengths (<limit> here), so that one
/// depth point reaches at most 4096 blocks, got <sdf_trunc>." when sdf_trunc
/// lets one point reach more than kMaxBlockSpan blocks along an axis of
/// blocks of length `block_length`.
void RequireBlockSpan(double sdf_trunc, double block_length);

/// "resolution can't exceed the resolution the volume was built with
/// (<built_resolution>), got <resolution>.": a uniform grid's resolution may
/// be written after construction, but never past the records it holds.
void RequireWritableResolution(int resolution, int built_resolution);

// The ranges of each caller, checked in the order listed; the first value
// out of range is refused (RefusedArgument).

/// A uniform grid (UniformTSDFVolume, UniformTSDFVolumeKZ, a block):
/// resolution between 0 and kMaxUniformResolution, length positive,
/// sdf_trunc not negative, a named colour type.
void CheckUniformVolumeArguments(double length,
                                 int resolution,
                                 double sdf_trunc,
                                 TSDFVolumeColorType color_type);

/// A scalable volume (ScalableTSDFVolume, ScalableTSDFVolumeKZ):
/// voxel_length positive, sdf_trunc not negative, volume_unit_resolution
/// between 1 and kMaxUniformResolution, a finite block length, sdf_trunc
/// within kMaxBlockSpan blocks (RequireBlockSpan), depth_sampling_stride at
/// least 1, a named colour type.
void CheckScalableVolumeArguments(double voxel_length,
                                  double sdf_trunc,
                                  TSDFVolumeColorType color_type,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride);

/// meshFromImagesKZ's numbers: voxel_length positive, sdf_trunc positive,
/// then the ranges of the scalable volume it builds (colour type RGB8).
void CheckMeshFromImagesArguments(double voxel_length,
                                  double sdf_trunc,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride);

/// What a scalable volume's Integrate checks first: its voxel_length and
/// sdf_trunc, which Python may have written since construction, still meet
/// the constructor's ranges, the span with the block length fixed at
/// construction. Throws RefusedCall (a RuntimeError of the call, not of an
/// argument) with the rule's text.
void CheckScalableVolumeFields(double voxel_length,
                               double sdf_trunc,
                               double block_length);

/// What a scalable volume's extraction that places points by voxel_length
/// checks first: the volume's voxel_length, which Python may have written
/// since construction, is still positive and finite. Throws RefusedCall
/// with RequirePositive's text.
void CheckScalableVoxelLength(double voxel_length);

}  // namespace integration
}  // namespace open3d
