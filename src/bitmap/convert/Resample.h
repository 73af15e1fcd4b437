// Resizing a container's picture: without a filter (nearest source pixel) or through one of
// the separable kernels the view's filter path names.
#pragma once

#include "settings/ResampleFilter.h"

class TOVBitmap;

// The kernel's weight at distance x (in source pixels) and its support radius.
double OVResampleKernel(TOVResampleFilter filter, double x);
double OVResampleSupport(TOVResampleFilter filter);

// Resizes `bitmap` in place to newWidth × newHeight, its alpha channel alike. rfNone and
// rfNearest pick the nearest pixel; ov1g and ov8p images always do (their values are not
// levels). Filters without a kernel here (the projection and codec scalers) fall back to
// bilinear. False when the new size cannot be allocated; the image is then unchanged.
bool OVResample(TOVBitmap& bitmap, int newWidth, int newHeight, TOVResampleFilter filter);
